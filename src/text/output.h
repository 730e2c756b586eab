#pragma once
// Output pieces every command shares.

#include <string>
#include <string_view>

#include "text/json_layout.h"
#include "text/json_writer.h"
#include "util/sink.h"

namespace tarn::text {

// The forms of a command's answer.
enum class OutputFormat { Text, JSON };

// "json" and "yaml" (exactly) select the JSON form; anything else the text form.
OutputFormat outputFormatOf(std::string_view name);

// The compact JSON text that `encode` writes with no newline, as request bodies
// are sent, or the encoding failure.
template <class Encode>
Result<std::string> jsonText(Encode&& encode) {
  StringSink text;
  JsonWriter w(text);
  encode(w);
  if (Status failed = w.finish(); failed.failed()) return std::move(*failed);
  return std::move(text.data);
}

// How `out` shows JSON: indented on a terminal, in colour when it takes colour.
inline JsonLook jsonLook(const Sink& out) { return {.indent = out.terminal(), .color = out.color()}; }
// Whether JSON on `out` is laid out for a person rather than written as it is.
inline bool laysOutJSON(const Sink& out) {
  JsonLook look = jsonLook(out);
  return look.indent || look.color;
}

// Writes the JSON text `json` and a newline to `out`, laid out as `look` says;
// a value too deep to lay out is written as it is.
Status printLaidOut(Sink& out, std::string_view json, JsonLook look);

// Writes one JSON value and a newline to `out`: `encode` is called with a writer
// and must write exactly one value. Returns the write failure, if any. On a
// terminal or in colour the value is laid out for a person (json_layout.h).
template <class Encode>
Status printJSON(Sink& out, Encode&& encode) {
  if (laysOutJSON(out)) {
    Result<std::string> text = jsonText(encode);
    if (!text) return std::move(text).error();
    return printLaidOut(out, *text, jsonLook(out));
  }
  JsonWriter w(out);
  encode(w);
  if (Status failed = w.finish(); failed.failed()) return failed;
  return out.write("\n");
}

}  // namespace tarn::text
