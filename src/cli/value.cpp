/*
 * Turns the text given for an option into a value of the option's type. `setOption` picks the
 * parser by which pointer `target` holds, applies the integer limits and the option's own check,
 * and marks the option changed only when all of them pass. The parsers return their failures as
 * values, quoting the whole text as given, sign and prefix included, and `setOption` puts the
 * option's name before them. The small queries on type and default look at the same pointer, so a
 * new type needs a branch in each.
 */
#include "cli/value.h"

#include "text/quote.h"
#include "util/ascii.h"
#include "util/duration.h"

namespace tarn::cli {

namespace {

Error conversionError(std::string_view function, std::string_view text, std::string_view why) {
  return Error("strconv." + std::string(function) + ": parsing " + text::quote(text) + ": " +
               std::string(why));
}

// Underscores may only separate digits, or follow a base prefix, and never end the number.
bool underscoresOK(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' anything else
  size_t i = 0;
  bool hex = false;
  char base = s.size() >= 2 && s[0] == '0' ? asciiLower(s[1]) : 0;
  if (base == 'b' || base == 'o' || base == 'x') {
    i = 2;
    // The prefix counts as a digit, so "0x_1" passes while "_1" does not.
    saw = '0';
    hex = base == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      // Refuses a leading underscore and a doubled one, as in "1__0".
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

}  // namespace

Result<bool> parseBool(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return conversionError("ParseBool", text, "invalid syntax");
}

Result<int64_t> parseInt(std::string_view text) {
  constexpr std::string_view syntaxFault = "invalid syntax";
  constexpr std::string_view rangeFault = "value out of range";
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Catches the empty text and a lone sign.
  if (s.empty()) return conversionError("ParseInt", text, syntaxFault);

  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs something after it. "0x" alone is read as octal, where "x" is no digit, and
    // fails; "0" leaves nothing to read and gives 0; "017" gives 15.
    char p = s.size() >= 3 ? asciiLower(s[1]) : 0;
    base = p == 'b' ? 2 : p == 'o' ? 8 : p == 'x' ? 16 : 8;
    s.remove_prefix(p == 'b' || p == 'o' || p == 'x' ? 2 : 1);
  }

  // As wide as an unsigned 64-bit number first, so a later bad digit still reads
  // as a syntax error; the signed range is checked at the end.
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (asciiLower(c) >= 'a' && asciiLower(c) <= 'z') {
      d = static_cast<unsigned>(asciiLower(c) - 'a' + 10);
    } else {
      return conversionError("ParseInt", text, syntaxFault);
    }
    if (d >= base) return conversionError("ParseInt", text, syntaxFault);
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap unnoticed. In
    // base 10 with `n` at 1844674407370955161, a 5 still fits and a 6 is refused.
    if (n > (UINT64_MAX - d) / base) return conversionError("ParseInt", text, rangeFault);
    n = n * base + d;
  }
  // Takes the whole text, because the prefix already removed from `s` decides where an underscore
  // may stand.
  if (underscores && !underscoresOK(text)) return conversionError("ParseInt", text, syntaxFault);
  constexpr uint64_t magnitude = uint64_t{1} << 63;  // of the most negative value
  // The negative side reaches one further: -9223372036854775808 is accepted, the same digits
  // without the sign are not.
  if (negative ? n > magnitude : n >= magnitude) return conversionError("ParseInt", text, rangeFault);
  // Negating while unsigned avoids the signed overflow that the most negative value would cause.
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

// Decides for the option parser whether an option may stand without a value.
bool isBool(const Option& option) { return std::holds_alternative<bool*>(option.target); }

std::string typeName(const Option& option) {
  if (std::holds_alternative<std::string*>(option.target)) return "string";
  if (std::holds_alternative<int64_t*>(option.target)) return "int";
  if (std::holds_alternative<std::chrono::milliseconds*>(option.target)) return "duration";
  return "";
}

bool defaultIsZero(const Option& option) {
  // Compares the default's text, not a parsed value, so an integer default spelled "00" would not
  // count as zero.
  if (std::holds_alternative<std::string*>(option.target)) return option.defaultText.empty();
  if (std::holds_alternative<int64_t*>(option.target)) return option.defaultText == "0";
  if (std::holds_alternative<std::chrono::milliseconds*>(option.target)) return option.defaultText == "0s";
  return option.defaultText == "false";
}

Status setOption(Option& option, std::string_view value) {
  Status failed;
  if (auto* text = std::get_if<std::string*>(&option.target)) {
    **text = std::string(value);
  } else if (auto* flag = std::get_if<bool*>(&option.target)) {
    Result<bool> parsed = parseBool(value);
    if (parsed)
      **flag = *parsed;
    else
      failed = parsed.error();
  } else if (auto* duration = std::get_if<std::chrono::milliseconds*>(&option.target)) {
    Result<std::chrono::milliseconds> parsed = parseDuration(value);
    if (parsed)
      **duration = *parsed;
    else
      failed = parsed.error();
  } else {
    // Integers are the remaining case; both limits are inclusive.
    Result<int64_t> parsed = parseInt(value);
    if (!parsed)
      failed = parsed.error();
    else if (*parsed < option.min || *parsed > option.max)
      failed = Error("must be from " + std::to_string(option.min) + " to " + std::to_string(option.max));
    else
      **std::get_if<int64_t*>(&option.target) = *parsed;
  }
  if (failed.failed()) {
    // Names the option as "-n, --count", or "--count" when it has no letter.
    std::string name = option.shorthand != 0 ? std::string("-") + option.shorthand + ", --" + option.name
                                             : "--" + option.name;
    return Error("invalid argument " + text::quote(value) + " for " + text::quote(name) +
                 " flag: " + failed->message());
  }
  if (option.check) {
    // The check sees the text as given, and its message is returned without the "invalid argument"
    // wording.
    if (Status rejected = option.check(value); rejected.failed()) return rejected;
  }
  // Set even when the value equals the default, so a given option can be told from an absent one.
  option.changed = true;
  return {};
}

}  // namespace tarn::cli
