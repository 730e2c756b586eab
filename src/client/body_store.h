#pragma once
// The response bodies a run has decoded. Decoded records do not copy their
// text: their views point into these bodies, into the blocks that lists read
// as they arrive keep their text in, and into the few strings that grew when
// repaired, so the store only ever grows and lives as long as the
// run's session. Nothing is moved once kept: a deque never relocates what it holds.

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "util/padded_bytes.h"

namespace tarn::client {

class BodyStore {
 public:
  BodyStore() = default;
  BodyStore(const BodyStore&) = delete;
  BodyStore& operator=(const BodyStore&) = delete;

  // The body, now held here for the life of the store.
  PaddedBytes& keep(PaddedBytes body) { return bodies_.emplace_back(std::move(body)); }
  // A string that did not fit in its body, held here for the life of the store.
  std::string_view keep(std::string text) { return grown_.emplace_back(std::move(text)); }

  // Room for at least `n` bytes of text to be held for the life of the store,
  // with padding after them; `used` says where the text written there ends.
  // Memory is taken in large blocks, left untouched (and so unpaid) until written.
  char* room(size_t n) {
    if (static_cast<size_t>(blockEnd_ - free_) < n + PaddedBytes::padding) {
      size_t size = std::max(n + PaddedBytes::padding, blockSize);
      free_ = blocks_.emplace_back(new char[size]).get();
      blockEnd_ = free_ + size;
    }
    return free_;
  }
  void used(char* end) { free_ = end; }

 private:
  static constexpr size_t blockSize = size_t{8} << 20;
  std::deque<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  char* blockEnd_ = nullptr;
  std::deque<PaddedBytes> bodies_;
  std::deque<std::string> grown_;
};

}  // namespace tarn::client
