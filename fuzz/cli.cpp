// The command-line parser on tarn's real command tree: the input is the argument
// list, words separated by NUL bytes. The actions, start-up and the completion of
// positional arguments (which asks the platform) are replaced by ones that touch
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

void stub(cli::Command& cmd) {
  if (cmd.action) cmd.action = [](cli::Command&, const cli::Args&) -> Status { return {}; };
  if (cmd.completeArgs) {
    cmd.completeArgs = [](const cli::Command&, const cli::Args&, std::string_view) {
      return cli::Completion{{{"ws-1", "a workspace"}, {"ag-1", ""}}, false};
    };
  }
  for (cli::Command* child : cmd.children) stub(*child);
}

size_t countCommands(const cli::Command& cmd) {
  size_t n = 1;
  for (const cli::Command* child : cmd.children) n += countCommands(*child);
  return n;
}

NullSink out, err;

cli::Command& tree() {
  static cmd::RunContext ctx(out, err);
  static cmd::Nodes nodes;
  static cli::Command& root = []() -> cli::Command& {
    // Made for a run without words, the tree is whole.
    cli::Command& r = cmd::rootCmd(nodes, ctx, {});
    stub(r);
    r.beforeRun = nullptr;  // it reads the configuration file
    return r;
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
  Status failed = cli::execute(root, words, fuzz::out, fuzz::err);
  if (failed.failed()) fuzz::check(!failed->message().empty(), "a failure has a text");
  fuzz::check(fuzz::countCommands(root) == declared, "the tree is as declared after a run");
  return 0;
}
