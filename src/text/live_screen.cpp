/*
 * Draws a view of styled lines on a terminal and reads keys from it, sending only the rows whose
 * rendered bytes changed since the last frame. `enter` switches the terminal over, `draw` and
 * `next` are then called in turn, and `leave` puts the terminal back. A resize travels from the
 * signal handler through a pipe to `next`, which forgets the drawn rows so that the following
 * `draw` paints them afresh. `enter` and `draw` also store the bytes that restore the screen, so
 * that `undo` can send them without building a string.
 */
#include "text/live_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/cells.h"
#include "text/utf8.h"
#include "util/errno_text.h"

namespace tarn::text {

namespace {

// Woken by SIGWINCH: the handler writes a byte, `next` reads it.
int resizedPipe[2] = {-1, -1};
// One slot for the whole process: a second screen entered before the first has left would store
// `noteResize` here as the handler to go back to.
struct sigaction resizeBefore;

extern "C" void noteResize(int) {
  // The signal can land between a failed call and the reading of its errno, which the write here
  // may change.
  int saved = errno;
  (void)!::write(resizedPipe[1], "r", 1);
  errno = saved;
}

size_t runeCells(char32_t rune) {
  switch (cellKind(rune)) {
    case CellKind::zero: return 0;
    case CellKind::wide: return 2;
    case CellKind::narrow:
    case CellKind::textEmoji: return 1;
  }
  return 1;
}

// As much of `text` as `room` cells hold; `room` is left with what is left.
std::string_view cut(std::string_view text, size_t& room) {
  // A wide character that meets one free cell ends the cut, while a zero-width mark still fits
  // with no room left, so it stays with the character before it.
  size_t at = 0;
  while (at < text.size()) {
    char32_t rune = 0;
    size_t n = decodeRune(text.substr(at), rune);
    if (n == 0) n = 1;
    size_t cells = n == 1 && static_cast<unsigned char>(text[at]) < 0x80 ? 1 : runeCells(rune);
    if (cells > room) break;
    room -= cells;
    at += n;
  }
  return text.substr(0, at);
}

Status writeAll(int fd, std::string_view bytes) {
  // One write may take only part of the bytes, so the rest is sent until none is left; a write
  // interrupted before it took any is tried again.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error("write /dev/stdout: " + errnoText(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

size_t cellsOf(const Line& line) {
  size_t cells = 0;
  for (const Span& s : line.spans) cells += cellWidth(s.text);
  return cells;
}

// Pads every cell but a row's last to its column's widest plus two spaces: first cells "ab" and
// "abcd" get 4 and 2 spaces. Last cells are not measured, so a long one does not push other
// columns out.
std::vector<Line> laidOut(const std::vector<std::vector<Span>>& rows) {
  std::vector<size_t> widths;
  for (const std::vector<Span>& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size());
    for (size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], cellWidth(row[i].text));
  }
  std::vector<Line> lines;
  lines.reserve(rows.size());
  for (const std::vector<Span>& row : rows) {
    Line& line = lines.emplace_back();
    for (size_t i = 0; i < row.size(); ++i) {
      line.spans.push_back(row[i]);
      if (i + 1 < row.size()) line.add(std::string(widths[i] + 2 - cellWidth(row[i].text), ' '));
    }
  }
  return lines;
}

LiveScreen::LiveScreen(TermCaps caps, Setup setup) : caps_(std::move(caps)), setup_(setup) { measure(); }

LiveScreen::~LiveScreen() { leave(); }

void LiveScreen::measure() {
  winsize size{};
  // A failed or zero answer keeps the earlier size, since `leaving` and `rendered` subtract one
  // from these.
  if (::ioctl(setup_.out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
}

Status LiveScreen::enter() {
  if (setup_.in >= 0 && ::tcgetattr(setup_.in, &saved_) == 0) {
    termiosSaved_ = true;
    termios keys = saved_;
    // A key at a time, unechoed; Ctrl-C still interrupts, Ctrl-Z does not
    // suspend a view that would be left drawn over the shell.
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    keys.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (::tcsetattr(setup_.in, TCSADRAIN, &keys) != 0) termiosSaved_ = false;
  }
  // Made once and kept for later screens. Non-blocking, so that a full pipe cannot hang the
  // handler and the draining loop in `next` ends once it is empty.
  if (resizedPipe[0] < 0 && ::pipe2(resizedPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return Error("pipe: " + errnoText(errno));
  struct sigaction resize {};
  resize.sa_handler = noteResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, &resizeBefore);
  // Set before the first write, so that `leave` still restores the terminal if that write fails.
  entered_ = true;
  std::string start = setup_.fullScreen ? caps_.enterFullScreen : "";
  start += caps_.hideCursor + caps_.clearScreen;
  std::string undo = leaving(0);
  std::memcpy(undoBytes_, undo.data(), std::min(undo.size(), undoRoom));
  undoLength_ = std::min(undo.size(), undoRoom);
  return writeAll(setup_.out, start);
}

std::string LiveScreen::leaving(size_t keep) const {
  std::string out = caps_.plain;
  if (setup_.fullScreen) {
    out += caps_.leaveFullScreen;
  } else {
    // Rows count from 0: a `keep` of 3 clears from row 3 and leaves rows 0 to 2 standing, and one
    // past the bottom is held to the last row.
    out += caps_.moveTo(static_cast<int>(std::min(keep, rows_ - 1)), 0) + caps_.clearBelow;
  }
  return out + caps_.showCursor;
}

void LiveScreen::leave(size_t keep) {
  if (!entered_) return;
  // Put back before it counts as left: a signal meanwhile puts it back again,
  // which does no harm, rather than not at all.
  (void)writeAll(setup_.out, leaving(keep));
  if (termiosSaved_) ::tcsetattr(setup_.in, TCSADRAIN, &saved_);
  entered_ = false;
  ::sigaction(SIGWINCH, &resizeBefore, nullptr);
}

// Keeps to write and tcsetattr on stored data, since a signal handler may not allocate. TCSANOW
// does not wait for pending output to drain.
void LiveScreen::undo(const void* screen) {
  const auto* self = static_cast<const LiveScreen*>(screen);
  if (!self->entered_) return;
  size_t length = self->undoLength_;
  if (length > 0) (void)!::write(self->setup_.out, self->undoBytes_, length);
  if (self->termiosSaved_) ::tcsetattr(self->setup_.in, TCSANOW, &self->saved_);
}

std::string LiveScreen::rendered(const Line& line) const {
  // The last column is left free: a terminal that wraps after writing there
  // would scroll the screen at the bottom line.
  size_t room = columns_ > 1 ? columns_ - 1 : 1;
  const bool marked = line.marked && setup_.color;
  std::string out = marked ? caps_.reverse : "";
  for (const Span& s : line.spans) {
    if (room == 0) break;
    std::string_view text = cut(s.text, room);
    std::string_view tone = setup_.color ? caps_.toneStart(s.tone) : "";
    if (tone.empty()) {
      out += text;
      continue;
    }
    out += std::string(tone) + std::string(text) + caps_.plain;
    // The `plain` that ends a tone also ends the reverse video, which has to be started again for
    // the rest of the row.
    if (marked) out += caps_.reverse;
  }
  if (marked) out += caps_.plain;
  return out;
}

Status LiveScreen::draw(const std::vector<Line>& frame, size_t keep) {
  const size_t shown = std::min(frame.size(), rows_);
  std::string out;
  for (size_t i = 0; i < shown; ++i) {
    std::string line = rendered(frame[i]);
    if (i < drawn_.size() && drawn_[i] == line) continue;
    out += caps_.moveTo(static_cast<int>(i), 0) + line + caps_.clearLine;
    if (i < drawn_.size())
      drawn_[i] = std::move(line);
    else
      drawn_.push_back(std::move(line));
  }
  // A shorter frame blanks what the last one left: after 5 rows, a frame of 3 clears rows 3 and 4.
  for (size_t i = shown; i < drawn_.size(); ++i)
    out += caps_.moveTo(static_cast<int>(i), 0) + caps_.clearLine;
  drawn_.resize(shown);
  // With the length at zero `undo` sends no bytes, so it does not send a half-copied sequence; the
  // length is set again after the copy.
  undoLength_ = 0;
  std::string undo = leaving(keep);
  std::memcpy(undoBytes_, undo.data(), std::min(undo.size(), undoRoom));
  undoLength_ = std::min(undo.size(), undoRoom);
  if (out.empty()) return {};
  return writeAll(setup_.out, out);
}

Key LiveScreen::take() {
  Key key;
  if (pending_.empty()) return key;
  const std::pair<const std::string*, Key::Kind> sequences[] = {
      {&caps_.keyUp, Key::up},         {&caps_.keyDown, Key::down},
      {&caps_.keyPageUp, Key::pageUp}, {&caps_.keyPageDown, Key::pageDown},
      {&caps_.keyHome, Key::home},     {&caps_.keyEnd, Key::end},
  };
  for (const auto& [sequence, kind] : sequences) {
    // An empty sequence would match any input and erase nothing, so the same key would come back
    // on every call.
    if (!sequence->empty() && pending_.starts_with(*sequence)) {
      pending_.erase(0, sequence->size());
      key.kind = kind;
      return key;
    }
  }
  // The same keys as a terminal sends them with its keypad in its other mode.
  if (pending_.size() >= 3 && pending_[0] == '\x1b' && (pending_[1] == '[' || pending_[1] == 'O')) {
    // Skips the parameters to the final byte: "\x1b[5~" gives number "5" and '~', page up, and
    // "\x1bOA" gives no number and 'A', up. An unknown sequence is removed whole, so its bytes do
    // not turn up as typed characters.
    size_t end = pending_.find_first_not_of("0123456789;", 2);
    if (end != std::string::npos) {
      const char final = pending_[end];
      const std::string_view number(pending_.data() + 2, end - 2);
      pending_.erase(0, end + 1);
      if (final == 'A') key.kind = Key::up;
      if (final == 'B') key.kind = Key::down;
      if (final == 'H' || (final == '~' && number == "1")) key.kind = Key::home;
      if (final == 'F' || (final == '~' && number == "4")) key.kind = Key::end;
      if (final == '~' && number == "5") key.kind = Key::pageUp;
      if (final == '~' && number == "6") key.kind = Key::pageDown;
      return key;
    }
  }
  char c = pending_[0];
  pending_.erase(0, 1);
  if (c == '\x1b') {
    key.kind = Key::escape;
  } else if (c == '\r' || c == '\n') {
    key.kind = Key::enter;
  } else if (c == 0x7f || c == '\b') {
    key.kind = Key::erase;
  } else {
    key.kind = Key::character;
    key.typed = c;
  }
  return key;
}

Key LiveScreen::next(std::chrono::milliseconds wait) {
  // One read can bring several keys; they are handed out one a call before the terminal is polled
  // again.
  if (!pending_.empty()) return take();
  pollfd fds[2] = {{resizedPipe[0], POLLIN, 0}, {setup_.in, POLLIN, 0}};
  int n = ::poll(fds, setup_.in >= 0 ? 2 : 1, static_cast<int>(wait.count()));
  // Covers the timeout and a poll cut short by a signal. After SIGWINCH the byte stays in the
  // pipe, so the next call reports the resize.
  if (n <= 0) return {};
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (::read(resizedPipe[0], drain, sizeof drain) > 0) {
    }
    measure();
    // The old rows no longer tell what is on the screen, so it is cleared too and the next `draw`
    // finds nothing to skip.
    drawn_.clear();
    std::string clear = caps_.clearScreen;
    (void)writeAll(setup_.out, clear);
    return {Key::resized};
  }
  if (setup_.in >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
    char buf[256];
    ssize_t got = ::read(setup_.in, buf, sizeof buf);
    // A terminal gone: no more keys; the view goes on until a signal ends it.
    if (got <= 0) {
      setup_.in = -1;
      return {};
    }
    pending_.append(buf, static_cast<size_t>(got));
    // An escape alone, and the start of a sequence, arrive at once; what
    // follows an escape a moment later is its own key.
    if (pending_ == "\x1b") {
      pollfd more = {setup_.in, POLLIN, 0};
      // If "[A" follows within 30 ms, it joins the escape and `take` sees the up arrow; otherwise
      // the escape stands as a key.
      if (::poll(&more, 1, 30) > 0) {
        got = ::read(setup_.in, buf, sizeof buf);
        if (got > 0) pending_.append(buf, static_cast<size_t>(got));
      }
    }
  }
  return take();
}

}  // namespace tarn::text
