#pragma once
// Where the elements of a list can go as they are read, instead of being kept.

#include <cstddef>
#include <span>

namespace tarn::client {

template <class R>
class ElementSink {
 public:
  // Before any batch, when the answer announced it: the size of the body the
  // elements are read from.
  virtual void expect(size_t bodyBytes) { (void)bodyBytes; }
  // The elements read since the batch before, whole and in order. They and
  // their text stay as they are until the call with the second batch after
  // them returns, or for the last batches until `end` returns, so a sink may
  // go on with two batches while the next one is read.
  virtual void take(std::span<const R> elements) = 0;
  // No batch comes after the last one taken: when this returns, the sink is
  // done with every batch.
  virtual void end() = 0;

 protected:
  ~ElementSink() = default;
};

}  // namespace tarn::client
