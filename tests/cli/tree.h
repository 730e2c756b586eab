#pragma once
// A small command tree for the framework's tests: a root with a version and
// persistent options, two groups, and leaves with options and argument rules.
// Every action records its command path and arguments in `ran`.

#include <string>

#include "cli/command.h"
#include "util/sink.h"

namespace tarn::cli::testing {

struct Tree {
  Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Command root, repo, repoList, repoMake, repoShow, repoMove, remote, remoteAdd;

  std::string endpoint, output, profile, title;
  bool verbose = false, force = false;
  int64_t size = 0;

  std::string ran;     // "repo show [a b]" for the last action that ran
  int beforeRuns = 0;  // calls of the root's beforeRun
  int hookCalls = 0;   // option failures that went through the flag-error hook
};

struct Outcome {
  Status failed;
  std::string out, err;
};

// Runs `args` on `tree`, collecting both streams.
Outcome run(Tree& tree, const Args& args);

}  // namespace tarn::cli::testing
