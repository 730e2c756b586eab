/*
 * Opens the transcript file and appends timed entries to it, each built whole in memory before it
 * is written.
 */
#include "cmd/chat_transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "util/errno_text.h"
#include "util/sink.h"

namespace tarn::cmd {

namespace {

std::string utcNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

}  // namespace

Result<Transcript> Transcript::open(const std::string& path) {
  // O_APPEND puts every write at the file's end, and the mode counts only when the file is
  // created.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return Error("transcript " + path + ": " + errnoText(errno));
  return Transcript(fd, path);
}

// Leaves -1 behind, so the moved-from object's destructor does not close the descriptor now owned
// here.
Transcript::Transcript(Transcript&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Transcript::~Transcript() {
  if (fd_ >= 0) ::close(fd_);
}

Status Transcript::note(std::string_view who, std::string_view text) {
  std::string entry = utcNow() + " " + std::string(who) + ": ";
  // "a\nb\n" becomes "a", then "  b": a final line end adds no empty line, and empty text still
  // gives one entry.
  for (size_t at = 0;;) {
    size_t end = text.find('\n', at);
    entry.append(text.substr(at, end - at));
    entry += '\n';
    if (end == std::string_view::npos || end + 1 == text.size()) break;
    entry += "  ";
    at = end + 1;
  }
  if (Status written = FdSink(fd_, path_).write(entry); written.failed())
    return wrap("transcript: ", std::move(*written));
  return {};
}

}  // namespace tarn::cmd
