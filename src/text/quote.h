#pragma once
// Go-style quoting as %q and %#q print texts.
// `quote`: double quotes with \a \b \f \n \r \t \v \\ \" escapes, \xNN for bytes
//   that are not valid UTF-8, \uNNNN / \UNNNNNNNN for non-printable code points;
//   printable non-ASCII stays as it is.
// `quoteRune`: one character in single quotes, escaped the same way ('x', '\'').
// `backquote`: %#q: `text` in back quotes when the text has no back quote, no control
//   character other than tab and is valid UTF-8; otherwise `quote`.

#include <string>
#include <string_view>

namespace tarn::text {

std::string quote(std::string_view text);
std::string quoteRune(char32_t rune);
std::string backquote(std::string_view text);

}  // namespace tarn::text
