#include "text/live_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <string>

namespace tarn::text {

namespace {

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char eraseLine[] = "\r\x1b[K";

// Where a drawn line stands, for the signal handler; -1 while none does.
volatile std::sig_atomic_t drawnOn = -1;
// The handlers in place before the line was drawn, put back when it goes.
struct sigaction before[std::size(endingSignals)];

extern "C" void eraseThenEnd(int signal) {
  int fd = drawnOn;
  if (fd >= 0) (void)!::write(fd, eraseLine, sizeof eraseLine - 1);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void catchEndingSignals() {
  struct sigaction erase {};
  erase.sa_handler = eraseThenEnd;
  sigemptyset(&erase.sa_mask);
  for (size_t i = 0; i < std::size(endingSignals); ++i) {
    ::sigaction(endingSignals[i], nullptr, &before[i]);
    // A signal ignored when the run began (as under nohup) stays ignored.
    if (before[i].sa_handler != SIG_IGN) ::sigaction(endingSignals[i], &erase, nullptr);
  }
}

void releaseEndingSignals() {
  for (size_t i = 0; i < std::size(endingSignals); ++i) ::sigaction(endingSignals[i], &before[i], nullptr);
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
    drawnOn = out_.fd();
    catchEndingSignals();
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
  if (drawnOn >= 0) {
    releaseEndingSignals();
    drawnOn = -1;
  }
  (void)out_.write(eraseLine);
  drawn_ = false;
}

LiveLine::~LiveLine() { erase(); }

}  // namespace tarn::text
