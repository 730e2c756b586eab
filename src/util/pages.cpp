#include "util/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tarn {

namespace {

// Gives `advice` for the whole blocks of `block` bytes (a power of two) that lie
// inside [begin, end).
void advise(void* begin, void* end, uintptr_t block, int advice) {
  uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + block - 1) & ~(block - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(block - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, advice);
}

}  // namespace

void giveBack(char* begin, char* end) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  advise(begin, end, page, MADV_DONTNEED);
}

void preferHugePages(void* p, size_t bytes) {
  advise(p, static_cast<char*>(p) + bytes, hugePageSize, MADV_HUGEPAGE);
}

}  // namespace tarn
