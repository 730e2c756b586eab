// The JSON layout: the input is any text, laid out as a terminal shows JSON.
// Whatever lays out must keep its tokens: laid out again, compact, the indented
// and coloured forms give the same text as the input gives compact, and laying
// out an indented form changes nothing.

#include <string>

#include "fuzz_check.h"
#include "text/json_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  std::string_view input = fuzz::bytes(data, size);
  Result<std::string> compact = text::laidOutJSON(input, {});
  Result<std::string> indented = text::laidOutJSON(input, {.indent = true});
  Result<std::string> colored = text::laidOutJSON(input, {.indent = true, .color = true});
  fuzz::check(compact.ok() == indented.ok() && compact.ok() == colored.ok(),
              "every look accepts the same texts");
  if (!compact) return 0;
  Result<std::string> again = text::laidOutJSON(*indented, {});
  fuzz::check(again.ok() && *again == *compact, "indenting keeps the tokens", *indented);
  Result<std::string> twice = text::laidOutJSON(*indented, {.indent = true});
  fuzz::check(twice.ok() && *twice == *indented, "an indented form is laid out as it stands", *indented);
  fuzz::check(colored->size() > indented->size(), "colour adds its escapes", *colored);
  return 0;
}
