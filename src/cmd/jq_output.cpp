#include "cmd/jq_output.h"

namespace tarn::cmd {

void addJQOption(cli::Command& cmd, Nodes& nodes, RunContext& ctx) {
  // Only the compiled program is used; the text is where the parser puts it.
  cli::Option& jq = cmd.textOption("jq", 0, &nodes.value<std::string>(), "",
                                   "Filter the JSON output with a jq expression, e.g. "
                                   "tarn workspace list --jq '.[].id'");
  jq.check = [&ctx](std::string_view value) -> Status {
    Result<text::JqFilter> filter = text::JqFilter::compile(value);
    if (!filter) return Error("--jq: " + filter.error().message());
    ctx.jq = std::move(*filter);
    return {};
  };
}

}  // namespace tarn::cmd
