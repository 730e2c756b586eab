#pragma once
// What the actions of one run are given: the parsed global options, where their
// output and their diagnostics go, the run's configuration store, its transport
// session and the platform client the options point at. The program entry
// builds one per run.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "client/platform.h"
#include "cmd/settings.h"
#include "config/store.h"
#include "text/jq_filter.h"
#include "text/output.h"
#include "text/screen.h"
#include "util/sink.h"

namespace tarn::cmd {

// The values of the global options: parsed, then settled by start-up (see
// settings.h).
struct GlobalOptions {
  std::string apiURL;
  std::string outputFormat = defaultOutputFormat;
  // The form of the run's answers, settled with it: the one `outputFormat`
  // selects, or JSON when --jq is given.
  text::OutputFormat format = text::OutputFormat::Text;
  std::string configPath;
  std::string context;
  bool verbose = false;
  // What --request-timeout gave; the settled time-out is the session's.
  std::chrono::milliseconds requestTimeout{};
  // Not an option of every command: what `platform audit` does without
  // --parallel, and where that came from (see settings.h).
  int64_t parallel = 1;
  std::string parallelOrigin = "built in";
};

struct RunContext {
  RunContext(Sink& output, Sink& errors) : outScreen(output), errScreen(errors) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  GlobalOptions options;
  // The run's output and diagnostics as a person sees them; start-up settles
  // their colour and the pager (see cmd/look.h).
  text::Screen outScreen;
  text::Screen errScreen;
  Sink& out = outScreen;
  Sink& err = errScreen;
  // Prepared by start-up from --config; see `prepareRunStore`.
  config::Store store;
  // Resolved by start-up from the options, the variables and the store.
  Settings settings;
  // The program given with --jq, compiled while the options are parsed (the
  // last one given wins).
  std::optional<text::JqFilter> jq;
  // The run's connections, trace and decoded bodies; start-up gives it the
  // transport settings.
  client::Session session;

  // A client of the platform at --api-url.
  client::Platform platform() {
    client::Platform p(session, options.apiURL);
    p.unconfigured = settings.apiURLSource == Source::builtIn;
    return p;
  }
};

// What one command tree is made of: its commands, and the values that options
// of single commands are parsed into. Both keep their addresses while the tree
// lives (the tree links commands by address, options point at their values),
// whatever becomes of the actions.
class Nodes {
 public:
  cli::Command& command() { return commands_.emplace_back(); }
  template <class T>
  T& value() {
    auto held = std::make_shared<T>();
    T& ref = *held;
    values_.push_back(std::move(held));
    return ref;
  }

 private:
  std::deque<cli::Command> commands_;
  std::vector<std::shared_ptr<void>> values_;
};

// An action of tarn's command tree: it reads and writes only through `ctx`.
using RunAction = Status (*)(RunContext& ctx, const cli::Args& args);

// The framework's form of `action`, bound to the run's context.
inline cli::Action bind(RunContext& ctx, RunAction action) {
  return [&ctx, action](cli::Command&, const cli::Args& args) { return action(ctx, args); };
}

}  // namespace tarn::cmd
