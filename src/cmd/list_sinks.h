#pragma once
// Where the list commands send the elements of a list as they are read (see
// client::ElementSink): its JSON form or its table, held until the list has
// been read whole.

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/element_sink.h"
#include "client/encode.h"
#include "text/json_writer.h"
#include "text/table.h"
#include "util/error.h"
#include "util/sink.h"
#include "util/worker.h"

namespace tarn::cmd {

namespace lanes {
// A sink's lanes: one per batch it may hold (see client::ElementSink::held),
// each made of `args`.
template <class R, class Lane, class... Args>
auto make(Args&... args) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return std::array<Lane, sizeof...(I)>{{((void)I, Lane(args...))...}};
  }
  (std::make_index_sequence<client::ElementSink<R>::held>());
}
}  // namespace lanes

// A list's JSON form made from its elements as they arrive (see
// client::ElementSink) and held until the list has been read whole: a list
// that fails writes nothing, and its records are never all kept at once. The
// batches are encoded on threads of their own, one per batch it may hold, in
// turn, while the next ones are read; without `threads`, as they are taken. An
// element whose text came with it is copied as it stands.
template <class R>
class HeldJSONList final : public client::ElementSink<R> {
 public:
  // `fields`: only the members at these places of the record's field table
  // (see client::encodeFields); empty, the whole record.
  explicit HeldJSONList(bool threads = true, std::span<const size_t> fields = {})
      : fields_(fields), lanes_(lanes::make<R, Lane>(threads)) {}
  bool takesEncoded() const override { return true; }
  void take(std::span<const R> elements, std::span<const std::string_view> encoded) override {
    Lane& lane = lanes_[taken_++ % laneCount];
    lane.encoder.post([this, &lane, elements, encoded] {
      // A batch is written as an array of its own, flushed so that the lane's
      // sink holds all of it; its brackets are left out when batches are joined.
      const size_t begin = lane.held.size();
      lane.w.beginArray();
      for (size_t i = 0; i < elements.size(); ++i) {
        if (!encoded.empty() && !encoded[i].empty()) {
          lane.w.raw(encoded[i]);
        } else if (!fields_.empty()) {
          client::encodeFields(lane.w, elements[i], fields_);
        } else {
          client::encode(lane.w, elements[i]);
        }
      }
      lane.w.endArray();
      if (Status failed = lane.w.finish(); failed.failed() && !lane.failure.failed())
        lane.failure = std::move(failed);
      lane.batches.push_back({begin + 1, lane.held.size() - 1});
    });
  }
  // The JSON of a list takes about the bytes of its body, shared among the
  // lanes. Nine tenths of a lane's share are held in large pages.
  void expect(size_t bodyBytes) override {
    for (Lane& lane : lanes_) lane.held.expect(bodyBytes / laneCount / 10 * 9);
  }
  void end() override {
    for (Lane& lane : lanes_) lane.encoder.wait();
  }
  // The lanes that encoded on a thread of their own.
  size_t lanesUsed() const {
    return static_cast<size_t>(std::count_if(lanes_.begin(), lanes_.end(),
                                             [](const Lane& lane) { return lane.encoder.threaded(); }));
  }
  // Writes the list and a newline to `out`, as printJSON writes a list.
  Status print(Sink& out, bool absent) {
    for (Lane& lane : lanes_) {
      lane.encoder.finish();
      if (lane.failure.failed()) return std::move(lane.failure);
    }
    if (absent) return out.write("null\n");
    if (Status failed = out.write("["); failed.failed()) return failed;
    bool first = true;
    for (size_t i = 0; i < taken_; ++i) {
      const Lane& lane = lanes_[i % laneCount];
      auto [begin, end] = lane.batches[i / laneCount];
      if (begin == end) continue;  // a batch of no elements
      if (!std::exchange(first, false))
        if (Status failed = out.write(","); failed.failed()) return failed;
      if (Status failed = lane.held.passOn(out, begin, end); failed.failed()) return failed;
    }
    return out.write("]\n");
  }

 private:
  struct Lane {
    explicit Lane(bool threads) : encoder(threads) {}
    HeldSink held;
    text::JsonWriter w{held};
    std::vector<std::pair<size_t, size_t>> batches;  // where each of its batches lies in `held`
    Status failure;
    Worker encoder;  // last, so that it has stopped before the rest goes
  };
  static constexpr size_t laneCount = client::ElementSink<R>::held;
  std::span<const size_t> fields_;
  std::array<Lane, laneCount> lanes_;
  size_t taken_ = 0;
};

// A list's table made from its elements as they arrive (see
// client::ElementSink) while the next ones are read: each row's text is held,
// the records are not. The rows of the batches are written on threads of
// their own, one per batch it may hold, in turn, and laid out in order on
// another; without `threads`, all as they are taken.
template <class R, class Cells>
class HeldTable final : public client::ElementSink<R> {
 public:
  HeldTable(Sink& out, std::string_view header, Cells& cells, bool threads = true)
      : w_(out), cells_(cells), lanes_(lanes::make<R, Lane>(out, threads)), layout_(threads) {
    w_.header(header);
  }
  void take(std::span<const R> elements, std::span<const std::string_view>) override {
    rows_ += elements.size();
    // The lane's batch before this one is done once it has waited, and goes
    // to be laid out while the lane writes this one.
    Lane& lane = lanes_[taken_++ % laneCount];
    layOut(lane);
    lane.rows.post([this, &lane, elements] {
      for (const R& element : elements) cells_(lane.w, element);
    });
  }
  // A record of the list tables takes a few hundred bytes of body and makes
  // a few cells: a cell per sixteen bytes is room enough.
  void expect(size_t bodyBytes) override { w_.expect(bodyBytes / 16); }
  void end() override {
    // The list reader calls this as it goes, so nothing may be thrown from
    // here: what the threads failed with waits for flush.
    try {
      // The last batches, in the order they came.
      for (size_t i = std::min(taken_, laneCount); i > 0; --i) layOut(lanes_[(taken_ - i) % laneCount]);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  size_t rows() const { return rows_; }
  // The lanes that wrote rows on a thread of their own.
  size_t lanesUsed() const {
    return static_cast<size_t>(
        std::count_if(lanes_.begin(), lanes_.end(), [](const Lane& lane) { return lane.rows.threaded(); }));
  }
  Status flush() {
    if (failure_) std::rethrow_exception(failure_);
    for (Lane& lane : lanes_) lane.rows.finish();
    layout_.finish();
    return w_.flush();
  }

 private:
  struct Lane {
    Lane(Sink& out, bool threads) : w(out), rows(threads) {}
    text::TableWriter w;  // only ever written to, its lines taken
    Worker rows;          // last, so that it has stopped before the rest goes
  };
  // Hands what `lane` wrote over to be laid out, once it is done writing.
  void layOut(Lane& lane) {
    lane.rows.wait();
    std::string lines = lane.w.take();
    if (lines.empty()) return;
    layout_.post([this, lines = std::move(lines)]() mutable { w_.add(std::move(lines)); });
  }

  text::TableWriter w_;
  Cells& cells_;
  size_t rows_ = 0;
  size_t taken_ = 0;
  std::exception_ptr failure_;
  static constexpr size_t laneCount = client::ElementSink<R>::held;
  std::array<Lane, laneCount> lanes_;
  Worker layout_;  // last, so that it has stopped before the table goes
};

}  // namespace tarn::cmd
