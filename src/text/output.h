#pragma once
// Output pieces every command shares.

#include <string>
#include <string_view>

#include "text/json_writer.h"
#include "util/sink.h"

namespace tarn::text {

// "json" and "yaml" (exactly) select the JSON form; anything else the text form.
bool selectsJSON(std::string_view outputFormat);

// Writes one JSON value and a newline to `out`: `encode` is called with a writer
// and must write exactly one value. Returns the write failure, if any.
template <class Encode>
Status printJSON(Sink& out, Encode&& encode) {
  JsonWriter w(out);
  encode(w);
  if (Status failed = w.finish()) return failed;
  return out.write("\n");
}

// The compact JSON text that `encode` writes with no newline, as request bodies
// are sent, or the encoding failure.
template <class Encode>
Result<std::string> jsonText(Encode&& encode) {
  StringSink text;
  JsonWriter w(text);
  encode(w);
  if (Status failed = w.finish()) return std::move(*failed);
  return std::move(text.data);
}

}  // namespace tarn::text
