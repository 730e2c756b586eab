#pragma once
// Serialises the read–modify–replace of one configuration file between
// processes, so that concurrent updates each keep the others' settings.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "util/error.h"

namespace tarn::config {

class UpdateLock {
 public:
  // Takes an exclusive advisory lock (flock) on ".<name>.lock" beside the file
  // that `path` finally names, created with that file's permission bits (plus
  // the owner's read bit, which reopening it needs), or `mode` reduced by the
  // file-creation mask when there is no file yet. Waits at most `patience` for
  // another holder ("lock <lock path>: still held by another process").
  //
  // A folder this process may not write yields a lock that holds nothing: the
  // temporary file of the update cannot be made there either, so no update can
  // be lost, and the write reports why the folder refused.
  static Result<UpdateLock> take(const std::string& path, mode_t mode, std::chrono::milliseconds patience);

  UpdateLock(UpdateLock&& other) noexcept;
  UpdateLock& operator=(UpdateLock&&) = delete;
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  // Removes the lock file, then releases the lock.
  ~UpdateLock();

 private:
  UpdateLock(int fd, std::string lockPath) : fd_(fd), lockPath_(std::move(lockPath)) {}

  int fd_ = -1;
  std::string lockPath_;
};

}  // namespace tarn::config
