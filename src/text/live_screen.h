#pragma once
// A live view on a terminal: the frame a view makes of its state, drawn in
// place from the terminal's own description (terminfo.h), only the lines that
// changed since the frame before written again; keys read as they are typed;
// a resize noticed. Full screen: the alternate screen, the cursor hidden, both
// put back when it ends. Inline: drawn from the top of the screen, and the
// frame's last lines (its status) taken away when it ends. Ended by `leave`,
// by its destructor, or, from a signal handler, by `undo`.

#include <termios.h>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "text/style.h"
#include "text/terminfo.h"
#include "util/error.h"

namespace tarn::text {

// Text of a line in one tone. It holds nothing a terminal would obey (see
// terminalText): the view escaped what came from outside.
struct Span {
  std::string text;
  Tone tone = Tone::plain;
};

struct Line {
  std::vector<Span> spans;
  bool marked = false;  // shown in reverse video where colour is allowed
  Line& add(std::string text, Tone tone = Tone::plain) {
    spans.push_back({std::move(text), tone});
    return *this;
  }
};

// The cells `line` takes on a terminal.
size_t cellsOf(const Line& line);

// Rows of cells laid out as the table writer lays them out: every cell but a
// row's last padded to its column's width and two cells more.
std::vector<Line> laidOut(const std::vector<std::vector<Span>>& rows);

struct Key {
  enum Kind { none, character, up, down, pageUp, pageDown, home, end, enter, escape, erase, resized };
  Kind kind = none;
  char typed = 0;  // for `character`: a byte of what was typed
};

class LiveScreen {
 public:
  struct Setup {
    int out = 1;
    int in = -1;  // a terminal to read keys from, or -1
    bool fullScreen = true;
    bool color = false;
  };
  LiveScreen(TermCaps caps, Setup setup);
  LiveScreen(const LiveScreen&) = delete;
  LiveScreen& operator=(const LiveScreen&) = delete;
  ~LiveScreen();

  // Takes the terminal: keys one at a time and unechoed, the screen cleared
  // (the alternate one when full screen), the cursor hidden.
  Status enter();
  // Gives it back as it was found; `keep` lines of an inline frame stay.
  void leave(size_t keep = 0);
  // For a signal handler, with `this`: what `leave` does, with async-signal-safe calls only.
  static void undo(const void* screen);

  size_t rows() const { return rows_; }
  size_t columns() const { return columns_; }

  // Draws `frame` from the top line, each line cut to the width, those below
  // the height left out; `keep` as `leave` would keep if a signal ended the
  // view now.
  Status draw(const std::vector<Line>& frame, size_t keep = 0);
  // The next key, waiting at most `wait`: `none` when none came, `resized`
  // when the terminal's size changed (then the next draw draws everything).
  Key next(std::chrono::milliseconds wait);

 private:
  std::string rendered(const Line& line) const;
  std::string leaving(size_t keep) const;
  void measure();
  Key take();

  TermCaps caps_;
  Setup setup_;
  bool entered_ = false;
  bool termiosSaved_ = false;
  termios saved_{};
  size_t rows_ = 24, columns_ = 80;
  std::vector<std::string> drawn_;
  std::string pending_;  // bytes read and not yet taken as keys
  // What `undo` writes: made ready by each draw, empty while being made.
  static constexpr size_t undoRoom = 512;
  char undoBytes_[undoRoom] = {};
  volatile size_t undoLength_ = 0;
};

}  // namespace tarn::text
