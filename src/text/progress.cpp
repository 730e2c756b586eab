#include "text/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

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

using std::chrono::milliseconds;

constexpr milliseconds redrawEvery{100};

// "7s", "3m05s", "2h04m".
std::string duration(long long seconds) {
  auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m" + two(seconds % 60) + "s";
  return std::to_string(seconds / 3600) + "h" + two(seconds / 60 % 60) + "m";
}

}  // namespace

ProgressLine::ProgressLine(Sink& out, std::string label, size_t total, Clock::time_point start,
                           std::string hint)
    : out_(out),
      label_(std::move(label)),
      hint_(std::move(hint)),
      total_(total),
      start_(start),
      drawnAt_(start) {}

std::string ProgressLine::text(Clock::time_point now) const {
  std::string line = label_ + " " + std::to_string(done_) + "/" + std::to_string(total_);
  double seconds = std::chrono::duration<double>(now - start_).count();
  if (done_ > 0 && seconds > 0) {
    double rate = static_cast<double>(done_) / seconds;
    auto left = static_cast<long long>(static_cast<double>(total_ - done_) / rate + 0.5);
    line += ", " + std::to_string(static_cast<long long>(rate + 0.5)) + "/s, " + duration(left) + " left";
  }
  if (!hint_.empty()) line += " (" + hint_ + ")";
  return line;
}

void ProgressLine::advance(Clock::time_point now) {
  ++done_;
  if (now - drawnAt_ < redrawEvery) return;
  drawnAt_ = now;
  if (!drawn_ && out_.fd() >= 0) {
    drawnOn = out_.fd();
    catchEndingSignals();
  }
  drawn_ = true;
  // The line is all ASCII, a column a byte; the last column is left free,
  // since a terminal wraps after writing there.
  std::string line = text(now);
  if (size_t columns = columnsOf(out_.fd()); columns > 0 && line.size() >= columns) line.resize(columns - 1);
  // Carriage return, the line, then clear what a longer earlier line left.
  (void)out_.write("\r" + line + "\x1b[K");
}

void ProgressLine::erase() {
  if (!drawn_) return;
  if (drawnOn >= 0) {
    releaseEndingSignals();
    drawnOn = -1;
  }
  (void)out_.write(eraseLine);
  drawn_ = false;
}

ProgressLine::~ProgressLine() { erase(); }

}  // namespace tarn::text
