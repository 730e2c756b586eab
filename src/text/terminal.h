#pragma once
// Text a platform sent, as a terminal may be shown it. On a terminal, control
// characters and bidirectional overrides would not be shown but obeyed: they
// move the cursor, recolour, retitle the window, forge rows or reorder what
// follows. There they are written in a visible form instead ("\x1b", "\u202e");
// through a pipe or into a file the bytes stay exactly as they came.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::text {

// `text` with every C0 control, DEL, C1 control, bidi override, embedding,
// isolate and mark, zero-width character, and every byte that is not UTF-8
// written as an escape; tabs and newlines too, unless `keepLines`.
std::string terminalText(std::string_view text, bool keepLines = false);

// Whether a terminal would obey or hide `rune` rather than show it: what
// terminalText escapes, tabs and newlines included.
bool hiddenOnTerminal(char32_t rune);

// JSON text (whose strings escape their C0 controls already) with every other
// character a terminal would obey or hide written as a JSON escape ("\u202e";
// above U+FFFF as a surrogate pair), so that it stays the same JSON. A byte that
// is not UTF-8 is written "\xff", which no JSON text holds.
std::string terminalJSON(std::string_view json);

// `text` cut to at most `most` bytes (never inside a UTF-8 sequence) with a
// note of how much was left out: "… [1234 more bytes]".
std::string shortened(std::string_view text, size_t most);

}  // namespace tarn::text
