#pragma once
// --jq EXPR on the commands with a JSON form: their JSON document goes through
// a jq program instead of straight to standard output.

#include <string>

#include "cli/command.h"
#include "cmd/context.h"
#include "text/jq_filter.h"
#include "text/output.h"

namespace tarn::cmd {

// Adds --jq to `cmd`. The expression is compiled while the options are parsed,
// so a bad one fails as an option does ("--jq: ...", exit status 2), before any
// request is sent. The program goes to `ctx.jq`.
void addJQOption(cli::Command& cmd, Nodes& nodes, RunContext& ctx);

// Whether the run's answers take the JSON form, which start-up settles once
// (--jq asks for it). The one place a form is picked, so a new format is a
// case here and a name in text::outputFormatOf.
inline bool jsonForm(const RunContext& ctx) {
  switch (ctx.options.format) {
    case text::OutputFormat::JSON: return true;
    case text::OutputFormat::Text: break;
  }
  return false;
}

// A command's answer in the run's output format: `json()` writes the JSON form
// (see printDocument), `text()` the form for people.
template <class Json, class Text>
Status printAnswer(const RunContext& ctx, Json&& json, Text&& text) {
  return jsonForm(ctx) ? json() : text();
}

// The answer of a command that writes its line whatever the output format
// is: the JSON form only when --jq asks for it.
template <class Json, class Text>
Status printResult(const RunContext& ctx, Json&& json, Text&& text) {
  return ctx.jq ? json() : text();
}

// Writes the one JSON value that `encode` makes: through the --jq program when
// there is one, built as its input with no JSON text in between, else as it
// is, with a newline. `encode` takes a text::JsonWriter or a text::JqInput.
template <class Encode>
Status printDocument(const RunContext& ctx, Encode&& encode) {
  if (!ctx.jq) return text::printJSON(ctx.out, encode);
  return ctx.jq->run([&](text::JqInput& in) { encode(in); }, ctx.out);
}

}  // namespace tarn::cmd
