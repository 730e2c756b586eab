// The command-line parser on tarn's real command tree: the input is the argument
// list, words separated by NUL bytes. The actions are replaced by ones that do
// nothing, so only parsing, help, usage, suggestions and completion run. A run
// must leave the tree as it was declared.

#include "cmd/root.h"
#include "fuzz_check.h"

namespace tarn::fuzz {
namespace {

class NullSink : public Sink {
 public:
  Status write(std::string_view) override { return {}; }
};

void stubActions(cli::Command& cmd) {
  if (cmd.action) cmd.action = [](cli::Command&, const cli::Args&) -> Status { return {}; };
  for (cli::Command* child : cmd.children) stubActions(*child);
}

size_t countCommands(const cli::Command& cmd) {
  size_t n = 1;
  for (const cli::Command* child : cmd.children) n += countCommands(*child);
  return n;
}

// The tree of one run context, kept for every input.
struct Tree {
  NullSink out, err;
  cmd::RunContext ctx{out, err};
  cmd::Nodes nodes;
  cli::Command& root = cmd::rootCmd(nodes, ctx);
};

cli::Command& tree() {
  static cli::Command& root = [] () -> cli::Command& {
    static Tree t;
    stubActions(t.root);
    t.root.beforeRun = nullptr;  // it reads the configuration file
    return t.root;
  }();
  return root;
}

}  // namespace
}  // namespace tarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  cli::Command& root = fuzz::tree();
  static const size_t declared = fuzz::countCommands(root);
  std::vector<std::string> words = fuzz::fields(fuzz::bytes(data, size), '\0');
  if (size == 0) words.clear();
  fuzz::NullSink out, err;
  Status failed = cli::execute(root, words, out, err);
  if (failed) fuzz::check(!failed->message().empty(), "a failure has a text");
  fuzz::check(fuzz::countCommands(root) == declared, "the tree is as declared after a run");
  return 0;
}
