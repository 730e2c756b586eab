#pragma once
// What a terminal can do, as its own description in the terminfo database
// says (ncurses' libtinfo, opened when first asked): the sequences that differ
// from one terminal to another, so that no live view assumes them.

#include <string>
#include <string_view>

#include "text/style.h"
#include "util/error.h"

namespace tarn::text {

struct TermCaps {
  // Empty where the terminal has no such thing.
  std::string enterFullScreen, leaveFullScreen;  // the alternate screen, and the keypad's own keys
  std::string hideCursor, showCursor;
  std::string clearScreen;  // and the cursor home
  std::string clearLine;    // from the cursor to the end of the line
  std::string clearBelow;   // from the cursor to the end of the screen
  std::string plain, bold, dim, reverse;
  std::string red, green, yellow;  // foreground colours, where it has eight or more
  // The keys, as the terminal sends them with the keypad's own keys on.
  std::string keyUp, keyDown, keyPageUp, keyPageDown, keyHome, keyEnd;
  std::string cursorAddress;  // the pattern `moveTo` fills

  // The sequence that puts the cursor at `row` and `column`, from 0.
  std::string moveTo(int row, int column) const;
  // The sequence that starts `tone` ("" for plain, or one the terminal lacks).
  std::string_view toneStart(Tone tone) const;
};

// The description of the terminal type `term`: "load libtinfo.so.6: …" when
// the library cannot be opened, or that the terminfo database does not
// describe `term`, or that it cannot move the cursor.
Result<TermCaps> describeTerminal(const std::string& term);

}  // namespace tarn::text
