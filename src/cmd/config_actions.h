#pragma once
// The pieces of the `config` group that live in files of their own.

#include <functional>
#include <string>

#include "cli/command.h"
#include "cmd/context.h"
#include "config/store.h"

namespace tarn::cmd {

Status runConfigSet(RunContext& ctx, const cli::Args& args);
Status runConfigInit(RunContext& ctx, const cli::Args& args);
// Removes a key, nested ones too, from the file `config set` writes.
Status runConfigUnset(RunContext& ctx, const cli::Args& args);

// `config contexts` and `config use-context`, added to `group`.
void addContextCommands(Nodes& nodes, RunContext& ctx, cli::Command& group);

// `config current-context`, `set-context`, `rename-context` and
// `delete-context`, added to `group`.
void addContextEditCommands(Nodes& nodes, RunContext& ctx, cli::Command& group);

// Warns that `written` has no effect when the run's search (or `configPath`,
// the file --config names) reads another file: "... so <what> has no effect".
void warnUnread(const RunContext& ctx, const std::string& written, const std::string& configPath,
                const std::string& what);

// The file `config set` rewrites: tarn.yaml in the user configuration folder.
std::string userConfigFile();

// The file the commands that keep credentials and the current context rewrite:
// the run's file in use, which the contexts came from, or else `userConfigFile`;
// never a file the search found in the working folder, which may have come
// with it (a cloned repository) and be shared from there.
std::string credentialFile(const RunContext& ctx);

// Why `command` cannot keep what it writes for context `name`: the context
// comes from a file of the working folder, which `credentialFile` is not.
Status workingFolderContext(const RunContext& ctx, const std::string& command, const std::string& name);

// Reads the file at `path` (absent is empty), applies `change` and replaces
// the file, all under its update lock, so that concurrent updates keep each
// other's keys; a file that holds a token, or is `secret`, is written mode 0600.
// Failures begin with "write <path>: " or name the file; a file that did not
// read, or would lose documents, is left alone.
Status updateConfigFile(const std::string& path, const std::function<void(config::Store&)>& change,
                        bool secret = false);

}  // namespace tarn::cmd
