#include "util/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace tarn {
namespace {

// The descriptors open below `limit`: listed by /proc when it is there, else
// each number asked about.
size_t openDescriptors(size_t limit) {
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    size_t n = 0;
    while (const dirent* entry = ::readdir(listing)) n += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(listing);
    return n > 0 ? n - 1 : 0;  // not the listing's own
  }
  size_t n = 0;
  for (size_t fd = 0; fd < limit; ++fd) n += ::fcntl(static_cast<int>(fd), F_GETFD) != -1 ? 1 : 0;
  return n;
}

}  // namespace

size_t freeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<size_t>::max();
  }
  // Asking about each number of a huge limit would take long; beyond this many
  // the count matters to no caller.
  const size_t asked = std::min<size_t>(limit.rlim_cur, 1 << 16);
  size_t open = openDescriptors(asked);
  return limit.rlim_cur > open ? static_cast<size_t>(limit.rlim_cur) - open : 0;
}

}  // namespace tarn
