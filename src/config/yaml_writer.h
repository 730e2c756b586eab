#pragma once
// The YAML text the store writes: one block-style document, 4-space indentation
// with list items 4 deeper than their key, keys in natural order (item9 before
// item10), "{}" and "[]" for empty containers, and every scalar in a style that
// reads back as the same value (text that looks like another kind is
// double-quoted, text plain syntax cannot carry is single-quoted, control
// characters are escaped, line breaks make literal blocks).

#include <string>
#include <string_view>

#include "config/value.h"
#include "util/error.h"

namespace tarn::config {

// Fails only for text that is not valid UTF-8, which YAML cannot carry.
Result<std::string> writeYAML(const Mapping& settings);

// Ascending natural order: runs of decimal digits compare by numeric value,
// everything else byte by byte.
bool naturalLess(std::string_view a, std::string_view b);

}  // namespace tarn::config
