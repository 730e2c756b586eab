#pragma once
// How YAML readers take plain (unquoted) scalars, shared by the reader and the
// writer so that what is written plain reads back as the same value.

#include <string_view>

#include "config/value.h"

namespace tarn::config {

// The value of a plain scalar under the YAML 1.2 core schema: null (~, null,
// empty), booleans (true/false in three capitalisations), integers (decimal,
// 0o octal, 0x hex), floats (with .inf and .nan); anything else is text.
// Decimal integers beyond 64 bits become floats.
Value resolvePlainScalar(std::string_view text);

// True when `text`, written plain, would read back as something other than
// that text: under the core schema, or under the older rules many readers still
// apply (yes/no/on/off, y/n, numbers with "_" or ":" or a leading 0, dates and
// times, the merge key "<<").
bool readsAsOtherKind(std::string_view text);

}  // namespace tarn::config
