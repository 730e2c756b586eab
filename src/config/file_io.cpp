#include "config/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <random>

#include "config/path.h"
#include "util/errno_text.h"

namespace tarn::config {
namespace {

using Step = WriteFailure::Step;

Error osError(const char* op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + errnoText(err));
}

WriteFailure failure(Step step, const char* op, const std::string& path, int err) {
  return WriteFailure{step, osError(op, path, err)};
}

// Writes everything, then flushes it to stable storage and closes `fd`, which
// is closed on every way out.
WriteStatus writeAndClose(int fd, const std::string& path, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return failure(Step::write, "write", path, err);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return failure(Step::sync, "sync", path, err);
  }
  if (::close(fd) != 0) return failure(Step::finish, "close", path, errno);
  return std::nullopt;
}

}  // namespace

Result<std::string> followLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // As the kernel's protected-symlinks rule has it: a link that another user
    // planted (in a folder anyone may write, say) would send the write to a
    // file of its choosing.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
      return Error("open " + path + ": a symbolic link of another user is not followed");
    std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
    ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return osError("open", path, errno);
    link.resize(static_cast<size_t>(n));
    // Not cleaned: ".." after a linked folder means the kernel's parent, not ours.
    current = link.front() == '/' ? link : parentFolder(current) + "/" + link;
  }
  return osError("open", path, ELOOP);
}

namespace {

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files of `target` are named ".<name>.tmp-<digits>" beside it.
// Built piece by piece: gcc 12 warns (-Wrestrict) about the chained + in Release builds.
std::string temporaryPrefix(const std::string& target) {
  std::string prefix = ".";
  prefix += baseName(target);
  prefix += ".tmp-";
  return prefix;
}

bool isTemporaryOf(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  return name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

// Opens a new, uniquely named file next to `target`; -1 with errno on failure.
int openTemporary(const std::string& target, mode_t mode, std::string& tempPath) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::string stem = parentFolder(target) + "/" + temporaryPrefix(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = stem + std::to_string(random() % 1000000000);
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The new content is already safe in the renamed file; this only makes the
  // rename itself durable sooner, so a failure here changes nothing for the caller.
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
  // Without O_NONBLOCK a FIFO would hold the open until a writer came.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return osError("read", path, err);
  }
  // A device or a FIFO has no end worth waiting for: /dev/zero never stops.
  // Refused as the open would refuse a file it may not read, so that a caller's
  // "read <path>: " is not said twice.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return osError("read", path, EISDIR);
    return Error("open " + path + ": not a regular file");
  }
  const Error tooLarge("open " + path + ": larger than " + std::to_string(maxFileSize >> 20) + " MiB");
  if (static_cast<uintmax_t>(st.st_size) > maxFileSize) {
    ::close(fd);
    return tooLarge;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return osError("read", path, err);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<size_t>(n) > maxFileSize) {
      ::close(fd);
      return tooLarge;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

WriteStatus replaceFile(const std::string& path, const std::string& bytes, mode_t mode, bool forceMode) {
  Result<std::string> target = followLinks(path);
  if (!target) return WriteFailure{Step::open, target.error()};

  struct stat st {};
  bool exists = ::stat(target->c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return failure(Step::open, "open", path, EISDIR);
  // Renaming over a FIFO or a device would replace it, not write into it.
  if (exists && !S_ISREG(st.st_mode))
    return WriteFailure{Step::open, Error("open " + path + ": not a regular file")};
  // A rename needs only the folder's permission; a file its owner may not write
  // is refused as an open for writing would refuse it (root may, as always).
  if (exists && ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) {
    return failure(Step::open, "open", path, errno);
  }

  std::string tempPath;
  int fd = openTemporary(*target, exists || forceMode ? S_IRUSR | S_IWUSR : mode, tempPath);
  if (fd < 0) {
    int err = errno;
    // A missing folder is the file's own problem; any other refusal comes from
    // the folder, which the temporary file needs to be writable.
    if (err == ENOENT || err == ENOTDIR) return failure(Step::open, "open", path, err);
    return WriteFailure{Step::open,
                        Error("create temporary file in " + parentFolder(*target) + ": " + errnoText(err))};
  }
  if ((exists || forceMode) && ::fchmod(fd, forceMode ? mode : st.st_mode & 07777) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    return failure(Step::open, "chmod", path, err);
  }
  // Root rewriting another user's file (as under sudo -E) leaves it theirs, or
  // their next update would be refused; anyone else may not give a file away
  // and writes it as their own, as any replacing write would.
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) {
    int err = errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    return failure(Step::open, "chown", path, err);
  }
  if (WriteStatus failed = writeAndClose(fd, path, bytes); failed.failed()) {
    ::unlink(tempPath.c_str());
    return failed;
  }
  if (::rename(tempPath.c_str(), target->c_str()) != 0) {
    int err = errno;
    ::unlink(tempPath.c_str());
    return failure(Step::finish, "rename", path, err);
  }
  syncFolder(parentFolder(*target));
  return std::nullopt;
}

void removeStaleTemporaries(const std::string& path, std::chrono::seconds olderThan) {
  Result<std::string> target = followLinks(path);
  if (!target) return;
  const std::string folder = parentFolder(*target);
  const std::string prefix = temporaryPrefix(*target);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const std::time_t cutoff = std::time(nullptr) - olderThan.count();
  while (const dirent* entry = ::readdir(listing)) {
    if (!isTemporaryOf(entry->d_name, prefix)) continue;
    std::string candidate = folder + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < cutoff) {
      // Cleaning up is a courtesy; a file that will not go changes nothing.
      (void)::unlink(candidate.c_str());
    }
  }
  ::closedir(listing);
}

WriteStatus createFile(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return failure(Step::open, "open", path, errno);
  if (WriteStatus failed = writeAndClose(fd, path, bytes); failed.failed()) {
    ::unlink(path.c_str());
    return failed;
  }
  return std::nullopt;
}

}  // namespace tarn::config
