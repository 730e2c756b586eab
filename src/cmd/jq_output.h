#pragma once
// --jq EXPR on the commands with a JSON form: their JSON document goes through
// a jq program instead of straight to standard output.

#include <string>

#include "cli/command.h"
#include "text/jq_filter.h"
#include "text/output.h"
#include "util/sink.h"

namespace tarn::cmd {

// Adds --jq to `cmd`. The expression is compiled while the options are parsed,
// so a bad one fails as an option does ("--jq: ...", exit status 2), before any
// request is sent.
void addJQOption(cli::Command& cmd);

// The program given with --jq in this run, or nullptr.
const text::JqFilter* jqFilter();

// Whether the command writes its JSON form: -o json or yaml, or --jq.
bool printsJSON();

// Writes the one JSON value that `encode` makes: through the --jq program when
// there is one, else as it is, with a newline.
template <class Encode>
Status printDocument(Encode&& encode) {
  const text::JqFilter* filter = jqFilter();
  if (filter == nullptr) return text::printJSON(stdoutSink(), encode);
  Result<std::string> document = text::jsonText(encode);
  if (!document) return std::move(document).error();
  return filter->run(*document, stdoutSink());
}

}  // namespace tarn::cmd
