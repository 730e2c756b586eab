#include "text/live_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace tarn::text {

namespace {

constexpr char eraseLine[] = "\r\x1b[K";

void eraseOn(const void* fd) {
  (void)!::write(*static_cast<const int*>(fd), eraseLine, sizeof eraseLine - 1);
}

// The terminal's width in columns; 0 when it cannot tell.
size_t columnsOf(int fd) {
  winsize size{};
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool continuesUtf8(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void LiveLine::show(std::string_view text) {
  if (!drawn_ && out_.fd() >= 0) {
    drawnOn_ = out_.fd();
    erasedOnSignal_.emplace(eraseOn, &drawnOn_);
  }
  drawn_ = true;
  // A column a byte at most; the last column is left free, since a terminal
  // wraps after writing there. A character is never cut in two.
  if (size_t columns = columnsOf(out_.fd()); columns > 0 && text.size() >= columns) {
    size_t keep = columns - 1;
    while (keep > 0 && continuesUtf8(text[keep])) --keep;
    text = text.substr(0, keep);
  }
  // Carriage return, the line, then clear what a longer earlier line left.
  (void)out_.write("\r" + std::string(text) + "\x1b[K");
}

void LiveLine::erase() {
  if (!drawn_) return;
  erasedOnSignal_.reset();
  (void)out_.write(eraseLine);
  drawn_ = false;
}

LiveLine::~LiveLine() { erase(); }

}  // namespace tarn::text
