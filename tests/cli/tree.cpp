/*
 * Builds a small command tree whose actions only write down how they were called, so a test can
 * see what was dispatched. The constructor binds each option to a field of the same Tree and links
 * the commands; run() then passes the root to execute() and returns its status with both captured
 * streams. Nothing here resets a Tree between runs, so the counters add up and `ran` keeps its old
 * text when no action is reached.
 */
#include "tree.h"

namespace tarn::cli::testing {

namespace {

Action recorder(Tree& tree) {
  // The action holds a reference to the tree, so it must not outlive it. Without arguments the
  // recorded text ends in "[]".
  return [&tree](Command& cmd, const Args& args) -> Status {
    tree.ran = cmd.path() + " [";
    for (size_t i = 0; i < args.size(); ++i) tree.ran += (i > 0 ? " " : "") + args[i];
    tree.ran += "]";
    return {};
  };
}

}  // namespace

Tree::Tree() {
  root.use = "app";
  root.shortText = "app — a test program";
  root.longText = "app manages repositories.\n\nIt is only a test.\n  ";
  root.version = "1.2.3";
  root.textOption("endpoint", 0, &endpoint, "http://127.0.0.1:9", "Server base URL", true);
  root.boolOption("verbose", 'v', &verbose, false, "Talk more", true);
  root.textOption("output", 'o', &output, "table", "Output format", true);
  root.textOption("profile", 0, &profile, "", "Profile name", true);
  // Carries over only the message of the failure and sets code 2.
  root.flagError = [this](Command&, Error err) {
    ++hookCalls;
    return Error(err.message()).withCode(2);
  };
  root.beforeRun = [this] { ++beforeRuns; };

  repo.use = "repo";
  repo.shortText = "Work with repositories";
  repo.longText = "Create, list and inspect repositories.";
  repoList.use = "list";
  repoList.shortText = "List repositories";
  repoMake.use = "make [flags]";
  repoMake.shortText = "Make a repository";
  repoMake.textOption("title", 't', &title, "", "Title of the repository").required = true;
  repoMake.intOption("size", 0, &size, 0, "Size limit");
  repoMake.boolOption("force", 'f', &force, false, "Replace an existing one");
  repoShow.use = "show ID";
  repoShow.shortText = "Show one repository";
  repoShow.args = exactArgs(1);
  repoMove.use = "move SRC [DST]";
  repoMove.shortText = "Move a repository";
  repoMove.args = rangeArgs(1, 2);
  remote.use = "remote";
  remote.shortText = "Work with remotes";
  remoteAdd.use = "add";
  remoteAdd.shortText = "Add a remote";

  // The root and the groups repo and remote get no action.
  for (Command* leaf : {&repoList, &repoMake, &repoShow, &repoMove, &remoteAdd}) {
    leaf->action = recorder(*this);
  }
  repo.add(repoList);
  repo.add(repoMake);
  repo.add(repoShow);
  repo.add(repoMove);
  remote.add(remoteAdd);
  root.add(repo);
  root.add(remote);
}

Outcome run(Tree& tree, const Args& args) {
  StringSink out, err;
  Status failed = execute(tree.root, args, out, err);
  return {failed, out.data, err.data};
}

}  // namespace tarn::cli::testing
