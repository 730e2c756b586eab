// The list reader of decode.h: a list body read as it arrives, its elements
// kept or handed to a sink a batch at a time.

#include "client/decode_reader.h"

namespace tarn::client {

using namespace reading;

template <class R>
char* ListReader<R>::room(size_t n) {
  if (!sink_) return store_.room(n);
  if (batches_[turn_].used + n + PaddedBytes::padding > batches_[turn_].capacity) handOver();
  return roomIn(batches_[turn_], n);
}

template <class R>
void ListReader<R>::settle(char* textEnd) {
  if (!sink_) {
    store_.used(textEnd);
    return;
  }
  Batch& b = batches_[turn_];
  b.used = static_cast<size_t>(textEnd - b.text.get());
  if (b.used >= Batch::room / 2) handOver();
}

template <class R>
void ListReader<R>::handOver() {
  Batch& b = batches_[turn_];
  if (!b.items.empty()) {
    give(b);
    // The batch `held` before this one is free again once the sink has taken it.
    turn_ = (turn_ + 1) % batchCount;
  }
  batches_[turn_].clear();
}

template <class R>
void ListReader<R>::give(const Batch& b) {
  // A list read whole at the end comes without texts.
  std::span<const std::string_view> texts;
  if (takesEncoded_ && b.encoded.size() >= b.items.size()) texts = std::span(b.encoded).first(b.items.size());
  sink_->take(b.items, texts);
}

template <class R>
size_t ListReader<R>::take(std::string_view bytes) {
  // An element that ran out of bytes is read again once they have doubled, so
  // even one far larger than the pieces of the transfer is read a bounded
  // number of times over.
  if (state_.whole || state_.closed || bytes.size() < 2 * state_.stalled) return 0;
  state_.stalled = 0;
  const size_t limit = recordLimit(state_.read + bytes.size(), sizeof(R));
  size_t done = sink_ && threads_ && bytes.size() >= partsFrom ? readInParts(bytes, limit) : 0;
  if (done < bytes.size() && !state_.whole && !state_.closed && state_.stalled == 0) {
    // Making room may hand the batch at hand over: the records go to the next.
    char* out = room(bytes.size() - done);
    std::vector<R>& into = items();
    // Handed over batch by batch, the records need room for one batch only.
    auto [more, textEnd] = readPiece(bytes.substr(done), out, store_, state_, into,
                                     encodedOf(batches_[turn_]), sink_ ? 0 : expected_, limit);
    settle(textEnd);
    done += more;
  }
  state_.read += done;
  return done;
}

template <class R>
Status ListReader<R>::finish(PaddedBytes rest) {
  if (!state_.opened) {
    // Nothing of it was taken but blanks: the body is read as a whole.
    List<R> whole;
    Status failed = decode(std::move(rest), store_, whole);
    out_.absent = whole.absent;
    items() = std::move(whole.items);
    if (sink_) handOver();
    return failed;
  }
  const size_t bodySize = state_.read + rest.size();
  Reader reader(rest.data(), rest.data() + rest.size(), room(rest.size()), &store_);
  bool ok = true;
  std::vector<R>& into = items();
  reader.readOn(state_, into, 0, recordLimit(bodySize, sizeof(R)), true, ok,
                elementsInto(reader, into, encodedOf(batches_[turn_])));
  settle(reader.out());
  if (sink_) handOver();
  if (!ok) return Error(reader.fault());
  if (const auto& m = reader.firstMismatch()) return Error(*m);
  return {};
}

template class ListReader<Workspace>;
template class ListReader<Agent>;

}  // namespace tarn::client
