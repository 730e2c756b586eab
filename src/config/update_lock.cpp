#include "config/update_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "config/file_io.h"
#include "config/path.h"
#include "util/errno_text.h"

namespace tarn::config {
namespace {

Error lockError(const std::string& lockPath, const std::string& reason) {
  return Error("lock " + lockPath + ": " + reason);
}

// A lock file that another user owns and this one may not open is most likely
// left by a run that died (or by root's): say so, since it blocks every update.
Error openFailure(const std::string& lockPath, int err) {
  struct stat st {};
  if (err == EACCES && ::lstat(lockPath.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
    return lockError(lockPath, errnoText(err) +
                                   " (the lock file belongs to another user; if no other run is "
                                   "updating the file, remove it)");
  }
  return lockError(lockPath, errnoText(err));
}

// True when `fd` is still the file at `lockPath`. A holder removes the lock
// file before it lets go, so a waiter that then gets the lock may hold a file
// nobody else will ever open, and must start again with the file now there.
bool isCurrent(int fd, const std::string& lockPath) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

Result<UpdateLock> UpdateLock::take(const std::string& path, mode_t mode,
                                    std::chrono::milliseconds patience) {
  Result<std::string> target = followLinks(path);
  if (!target) return target.error();
  const std::string folder = parentFolder(*target);
  size_t slash = target->rfind('/');
  const std::string lockPath = folder + "/." +
                               (slash == std::string::npos ? *target : target->substr(slash + 1)) + ".lock";

  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) return UpdateLock(-1, "");
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0) mode = (st.st_mode & 0777) | S_IRUSR;

  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    // Read-only is enough for flock, and opens a lock file left read-only.
    // Without O_NONBLOCK a FIFO planted there would hold the open for ever.
    int fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0) return openFailure(lockPath, errno);
    if (struct stat opened{}; ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return lockError(lockPath, "not a regular file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (isCurrent(fd, lockPath)) return UpdateLock(fd, lockPath);
      ::close(fd);
      continue;
    }
    int err = errno;
    // Where locking itself fails (a file system without it) nobody can hold
    // the file either, so it is not left behind.
    if (err != EWOULDBLOCK && isCurrent(fd, lockPath)) (void)::unlink(lockPath.c_str());
    ::close(fd);
    if (err != EWOULDBLOCK) return lockError(lockPath, errnoText(err));
    if (std::chrono::steady_clock::now() >= deadline) {
      return lockError(lockPath, "still held by another process");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

UpdateLock::UpdateLock(UpdateLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lockPath_(std::move(other.lockPath_)) {}

UpdateLock::~UpdateLock() {
  if (fd_ < 0) return;
  (void)::unlink(lockPath_.c_str());
  ::close(fd_);
}

}  // namespace tarn::config
