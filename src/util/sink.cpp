#include "util/sink.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "util/errno_text.h"

namespace tarn {

Status FdSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("write " + name_ + ": " + errnoText(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

bool FdSink::terminal() const { return ::isatty(fd_) == 1; }

Sink& stdoutSink() {
  static FdSink sink(1, "/dev/stdout");
  return sink;
}

Sink& stderrSink() {
  static FdSink sink(2, "/dev/stderr");
  return sink;
}

}  // namespace tarn
