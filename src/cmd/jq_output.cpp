#include "cmd/jq_output.h"

#include <optional>

#include "cmd/root.h"

namespace tarn::cmd {

namespace {

// One run, one command: the program compiled from the last --jq given.
std::optional<text::JqFilter> compiled;
std::string expression;

}  // namespace

void addJQOption(cli::Command& cmd) {
  cli::Option& jq = cmd.textOption("jq", 0, &expression, "",
                                   "Filter the JSON output with a jq expression, e.g. "
                                   "tarn workspace list --jq '.[].id'");
  jq.check = [](std::string_view value) -> Status {
    Result<text::JqFilter> filter = text::JqFilter::compile(value);
    if (!filter) return Error("--jq: " + filter.error().message());
    compiled = std::move(*filter);
    return {};
  };
}

const text::JqFilter* jqFilter() { return compiled ? &*compiled : nullptr; }

bool printsJSON() { return compiled || text::selectsJSON(outputFormat); }

}  // namespace tarn::cmd
