#pragma once
// Eight bytes at a time, for the scanners that skip long runs of plain text.

#include <cstdint>
#include <cstring>

namespace tarn::text {

constexpr uint64_t everyByte = 0x0101010101010101;  // 0x01 in each byte
constexpr uint64_t highBits = everyByte * 0x80;

// The eight bytes at `p`, whatever their alignment.
inline uint64_t load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The four bytes at `p`, whatever their alignment.
inline uint32_t load4(const char* p) {
  uint32_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

}  // namespace tarn::text
