#pragma once
// ASCII letter case, digits and blanks, independent of the locale: command
// names, option values, header and host names and configuration keys all fold
// only A-Z, and numbers in every format the program reads use only ASCII digits.

#include <algorithm>
#include <string>
#include <string_view>

namespace tarn {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

inline std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A system or library message in the lower case of ours ("No such file" as "no
// such file"); a leading acronym such as "SSL" stays as it is.
inline std::string lowerFirst(std::string s) {
  if (s.size() >= 2 && s[1] >= 'a' && s[1] <= 'z') s[0] = asciiLower(s[0]);
  return s;
}

// The white space of the C locale; readers that take fewer blanks say which.
inline constexpr std::string_view asciiSpace = " \t\n\v\f\r";

// `s` without the `blanks` at its end, at its start, or at both.
inline std::string_view trimEnd(std::string_view s, std::string_view blanks = asciiSpace) {
  return s.substr(0, s.find_last_not_of(blanks) + 1);  // npos + 1 is 0: all blank
}

inline std::string_view trimStart(std::string_view s, std::string_view blanks = asciiSpace) {
  return s.substr(std::min(s.find_first_not_of(blanks), s.size()));
}

inline std::string_view trim(std::string_view s, std::string_view blanks = asciiSpace) {
  return trimStart(trimEnd(s, blanks), blanks);
}

inline bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return asciiLower(a) == asciiLower(b);
         });
}

}  // namespace tarn
