#pragma once
// The root command, its global options and the program entry.

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

// The command tree for a run on `args`, its commands held in `nodes`, its
// options parsed into `ctx.options` and its actions bound to `ctx`: whole, or,
// when the first command word names a command that looks at no other, the
// root with that command alone (and without the manual's sections), which is
// all such a run reaches.
cli::Command& rootCmd(Nodes& nodes, RunContext& ctx, const cli::Args& args);

// Runs the command tree on the arguments (without the program's name) with a
// context of its own on `out` and `err`, and returns the run's failure.
Status Execute(const cli::Args& args, Sink& out, Sink& err);

// The program entry: runs `Execute` on the standard streams, reports a failure
// once on standard error and returns the exit status.
int main(int argc, char** argv);

}  // namespace tarn::cmd
