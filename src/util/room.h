#pragma once
// Room made in advance for what is about to come, when it can be had: growing
// and copying a large text or table costs more than filling it in place.
// Without the room, what comes still fits as it arrives.

#include <cstddef>
#include <exception>

namespace tarn {

template <class Container>
void makeRoom(Container& c, size_t size) {
  try {
    c.reserve(size);
  } catch (const std::exception&) {
    // Only room made in advance.
  }
}

}  // namespace tarn
