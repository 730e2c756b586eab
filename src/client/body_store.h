#pragma once
// The response bodies a run has decoded. Decoded records do not copy their
// text: their views point into these bodies, and into the few strings that
// grew when repaired, so the store only ever grows and lives as long as the
// run's session. Nothing is moved once kept: a deque never relocates what it holds.

#include <deque>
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

 private:
  std::deque<PaddedBytes> bodies_;
  std::deque<std::string> grown_;
};

}  // namespace tarn::client
