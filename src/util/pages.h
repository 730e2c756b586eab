#pragma once
// Advice to the system about memory the program holds: pages it may take back,
// pages it had better back with huge ones.

#include <cstddef>

namespace tarn {

// The size of a huge page, at whose multiples huge pages start.
constexpr size_t hugePageSize = size_t{2} << 20;

// Gives the whole pages inside [begin, end) back to the system: they read as
// zeros afterwards, and cost no memory until written again.
void giveBack(char* begin, char* end);

// Asks the system to back the whole huge pages of untouched memory inside the
// `bytes` at `p` with huge pages: taking tens of megabytes a page at a time
// costs more than filling them.
void preferHugePages(void* p, size_t bytes);

}  // namespace tarn
