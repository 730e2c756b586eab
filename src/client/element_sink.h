#pragma once
// Where the elements of a list can go as they are read, instead of being kept.

#include <cstddef>
#include <span>
#include <string_view>

namespace tarn::client {

template <class R>
class ElementSink {
 public:
  // How many batches a sink may go on with while the next one is read. This
  // one number sizes three things that must agree: the list reader's ring of
  // batches (these, the one it fills and one per side part, decode.h), and the
  // lanes of both list sinks (cmd/list_sinks.h), one per batch held, so that a
  // lane has finished its batch when it is given the next, which is when the
  // reader fills that batch's memory again.
  static constexpr int held = 3;
  // Before any batch, when the answer announced it: the size of the body the
  // elements are read from.
  virtual void expect(size_t bodyBytes) { (void)bodyBytes; }
  // Whether the sink writes the elements as JSON, and so takes the text of
  // those whose JSON the body already holds.
  virtual bool takesEncoded() const { return false; }
  // The elements read since the batch before, whole and in order. They and
  // their text stay as they are until the call with the `held`th batch after
  // them returns, or for the last batches until `end` returns. For a sink that takes
  // it, `encoded` has an entry per element: the element's text in the body
  // when it is exactly what encoding the element writes, else empty. It is
  // empty when no element has such text to give.
  virtual void take(std::span<const R> elements, std::span<const std::string_view> encoded) = 0;
  // No batch comes after the last one taken: when this returns, the sink is
  // done with every batch.
  virtual void end() = 0;

 protected:
  ~ElementSink() = default;
};

}  // namespace tarn::client
