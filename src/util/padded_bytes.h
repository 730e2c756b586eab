#pragma once
// Bytes followed by spare capacity that readers may touch. The JSON scanners
// load whole words and may read up to `padding` bytes past the end, so a body
// that carries this much room is read where it lies instead of being copied.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tarn {

class PaddedBytes {
 public:
  static constexpr size_t padding = 64;

  PaddedBytes() { pad(); }
  // Takes `bytes`; room is made after them only when they have too little, as
  // the bodies the transport keeps never do. Implicit: any string can be read.
  PaddedBytes(std::string bytes) : bytes_(std::move(bytes)) { pad(); }  // NOLINT(google-explicit-constructor)
  // Move-only: a copied string keeps no room after its bytes, and a copy that
  // made room again would be a copy of the whole body the readers never need.
  PaddedBytes(PaddedBytes&&) noexcept = default;
  PaddedBytes& operator=(PaddedBytes&&) noexcept = default;
  PaddedBytes(const PaddedBytes&) = delete;
  PaddedBytes& operator=(const PaddedBytes&) = delete;

  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  // Bytes and padding: the end of the memory that holds them.
  size_t capacity() const { return bytes_.capacity(); }
  std::string_view view() const { return bytes_; }
  // Keeps the first `n` bytes (n <= size()); the room after them stays.
  void truncate(size_t n) { bytes_.resize(n); }

 private:
  void pad() {
    if (bytes_.capacity() - bytes_.size() < padding) bytes_.reserve(bytes_.size() + padding);
  }
  std::string bytes_;
};

}  // namespace tarn
