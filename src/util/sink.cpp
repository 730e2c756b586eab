/*
 * Carries bytes to descriptors or keeps them in memory, behind the one write call of Sink. The
 * memory sinks differ in growth: one moves its single piece to a larger one, the other adds fixed
 * blocks and later passes a range of them on. The two standard streams share one pair of sinks,
 * which start-up may replace in place when a stream was closed.
 */
#include "util/sink.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/errno_text.h"
#include "util/pages.h"

namespace tarn {

Status FdSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("write " + name_ + ": " + errnoText(errno));
    }
    // A write may take only part of the bytes; the rest goes round again.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void HeldSink::Free::operator()(char* p) const { std::free(p); }

void HugeTextSink::Free::operator()(char* p) const { std::free(p); }

void HugeTextSink::expect(size_t bytes) {
  // The new memory replaces the old without a copy, so this does nothing once bytes are held, nor
  // for less than one huge page.
  if (size_ != 0 || bytes <= capacity_ || bytes / hugePageSize == 0) return;
  // Huge pages start at a multiple of their size, and so must the memory.
  const size_t capacity = (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
  char* p = static_cast<char*>(std::aligned_alloc(hugePageSize, capacity));
  if (!p) return;  // only room made in advance
  // For 5 MiB expected, 6 MiB is allocated and 4.5 MiB advised, of which the two whole huge pages
  // count.
  preferHugePages(p, bytes / 10 * 9);
  data_.reset(p);
  capacity_ = capacity;
}

void HugeTextSink::moveTo(size_t capacity) {
  char* p = static_cast<char*>(std::malloc(capacity));
  if (!p) throw std::bad_alloc();
  if (size_ != 0) std::memcpy(p, data_.get(), size_);
  // Frees the old memory, so the copy has to come first.
  data_.reset(p);
  capacity_ = capacity;
}

Status HugeTextSink::write(std::string_view bytes) {
  if (bytes.empty()) return {};  // no memory yet, maybe
  // Doubling keeps repeated small writes from copying each time; with 4000 of 4096 bytes used, a
  // write of 5000 asks for 9000, more than the doubled 8192.
  if (bytes.size() > capacity_ - size_) moveTo(std::max({capacity_ * 2, size_ + bytes.size(), size_t{4096}}));
  std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return {};
}

Status HeldSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t used = size_ % blockSize;
    if (used == 0 && size_ / blockSize == blocks_.size()) {
      // Huge pages start at a multiple of their size.
      const bool huge = size_ + blockSize <= hugeUpTo_;
      // With 5 MiB expected, the blocks ending at 2 and 4 MiB are huge and the third is ordinary.
      // Free releases either kind.
      char* block = static_cast<char*>(huge ? std::aligned_alloc(hugePageSize, blockSize)
                                            : std::malloc(blockSize));
      if (!block) throw std::bad_alloc();
      if (huge) preferHugePages(block, blockSize);
      blocks_.emplace_back(block);
    }
    size_t n = std::min(bytes.size(), blockSize - used);
    std::memcpy(blocks_.back().get() + used, bytes.data(), n);
    bytes.remove_prefix(n);
    size_ += n;
  }
  return {};
}

Status HeldSink::passOn(Sink& to, size_t begin, size_t end) const {
  // From 3 to 5 MiB, this writes the second half of block 1, then the first half of block 2. `end`
  // must not exceed size().
  for (size_t i = begin / blockSize; begin < end; ++i) {
    size_t from = begin % blockSize;
    size_t n = std::min(end - begin, blockSize - from);
    if (Status failed = to.write(std::string_view(blocks_[i].get() + from, n)); failed.failed())
      return failed;
    begin += n;
  }
  return {};
}

Status CheckedSink::write(std::string_view bytes) {
  // After a failure the target is not called again, and each later write returns that first
  // failure.
  if (!failure_.failed()) failure_ = to_.write(bytes);
  return failure_;
}

FdSink::FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)), terminal_(::isatty(fd) == 1) {}

namespace {

FdSink& standardSink(int fd) {
  static FdSink out(1, "/dev/stdout");
  static FdSink err(2, "/dev/stderr");
  return fd == 1 ? out : err;
}

}  // namespace

Sink& stdoutSink() { return standardSink(1); }

Sink& stderrSink() { return standardSink(2); }

void reserveClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, the ones below being open by now.
    int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // Open may give another number, such as when a lower one could not be filled; the descriptor
    // is then moved to `fd`.
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
    // Writing to no descriptor at all fails as the closed stream did.
    if (fd > 0) standardSink(fd) = FdSink(-1, fd == 1 ? "/dev/stdout" : "/dev/stderr");
  }
}

}  // namespace tarn
