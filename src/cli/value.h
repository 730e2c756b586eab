#pragma once
// Option values from text: the boolean spellings, integer literals with base
// prefixes, sign and digit separators, and the invalid-value message.

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/command.h"

namespace tarn::cli {

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts; otherwise
// `strconv.ParseBool: parsing "x": invalid syntax`.
Result<bool> parseBool(std::string_view text);

// Decimal, 0x hexadecimal, 0o or leading-0 octal, 0b binary; optional sign;
// underscores only between digits (or after the prefix); 64-bit range.
// Failures read `strconv.ParseInt: parsing "x": invalid syntax` or `... value out of range`.
Result<int64_t> parseInt(std::string_view text);

bool isBool(const Option& option);

// "string", "int", "duration", or "" for booleans: the type name that help shows after the option.
std::string typeName(const Option& option);

// True when the default is the type's zero value, so help shows no "(default ...)".
bool defaultIsZero(const Option& option);

// Stores `value` in the option's target and marks it changed; a value its type does
// not accept fails with "invalid argument %q for %q flag: %v".
Status setOption(Option& option, std::string_view value);

}  // namespace tarn::cli
