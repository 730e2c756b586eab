#pragma once
// What the positional arguments and option values of tarn's commands complete
// to: workspace and agent IDs looked up on the platform, configuration keys,
// output formats. A lookup that fails, or outlasts its budget, offers nothing.

#include <chrono>
#include <initializer_list>
#include <string_view>

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

// The whole platform lookup behind one completion, connecting included: a
// shell that waits longer feels broken.
inline constexpr std::chrono::milliseconds completionBudget{1000};

// What one positional argument is.
// `configKey`: the configuration file's keys and every key tarn reads;
// `fileConfigKey`: the file's keys alone. `apiPath`: a path of the platform's
// (see client::knownPaths), an ID segment completed from the platform's IDs.
enum class ArgKind { workspaceID, agentID, configKey, fileConfigKey, apiPath, context, freeText };

// Completes the positional arguments of a command that takes these, in order;
// after the last, nothing (never file names). The platform and the configuration
// file are the ones the command would use, as the line so far chooses them; the
// lookup writes nothing to `ctx`'s streams.
cli::ArgsCompleter completeArgs(RunContext& ctx, std::initializer_list<ArgKind> positions);

// For --context: the contexts of the configuration file the line chooses, each
// with its base URL.
cli::ValueCompleter contextNamesOf(RunContext& ctx);

// Completes every positional argument of a command as `kind`.
cli::ArgsCompleter completeEvery(RunContext& ctx, ArgKind kind);

// For --output: table, json, yaml.
cli::Completion outputFormats(std::string_view typed);

// For --method: the HTTP methods.
cli::Completion httpMethods(std::string_view typed);

// For a "key=@file" field: the files and folders the typed part of the path
// begins, after "key=@"; nothing before the "@".
cli::Completion fieldFiles(std::string_view typed);

// For an option whose value is a file: the shell's file names.
cli::Completion fileNames(std::string_view typed);

}  // namespace tarn::cmd
