// The list reader's parts: a large piece read for a sink in parts at once,
// each but the first on a side thread from a guessed boundary between elements.

#include "client/decode_reader.h"

namespace tarn::client {

using namespace reading;

namespace {

// The bytes an element read on a side thread takes at least, on average.
constexpr size_t smallSideElement = 32;

// The place just past the first "}," at `from` or later that blanks and "{"
// follow: most likely the boundary between two objects of a list. Strings and
// nested values may hold the same bytes, so reading up to it tells whether it is.
size_t boundaryGuess(std::string_view bytes, size_t from) {
  for (size_t at = from; (at = bytes.find("},", at)) != std::string_view::npos; at += 2) {
    const char* next = text::json::skipSpace(bytes.data() + at + 2, bytes.data() + bytes.size());
    if (next < bytes.data() + bytes.size() && *next == '{') return at + 2;
  }
  return std::string_view::npos;
}

}  // namespace

template <class R>
size_t ListReader<R>::readInParts(std::string_view bytes, size_t limit) {
  constexpr size_t most = sideCount + 1;
  // Where each part begins: the first at 0, each other at the boundary guessed
  // from its share of the bytes on, past the one before.
  size_t begins[most + 1] = {0};
  size_t parts = 1;
  for (; parts < most; ++parts) {
    const size_t cut = boundaryGuess(bytes, std::max(bytes.size() * parts / most, begins[parts - 1]));
    if (cut == std::string_view::npos) break;
    begins[parts] = cut;
  }
  if (parts == 1) return 0;
  begins[parts] = bytes.size();
  struct Part {
    std::string_view bytes;
    Batch* batch = nullptr;
    char* room = nullptr;
    ListProgress at;
    size_t done = 0;
  };
  Part part[most];
  for (size_t i = 0; i < parts; ++i) part[i].bytes = bytes.substr(begins[i], begins[i + 1] - begins[i]);
  part[0].room = room(part[0].bytes.size());
  part[0].batch = &batches_[turn_];
  for (size_t i = 1; i < parts; ++i) {
    // Neither the batch at hand nor those the sink may still hold.
    Part& p = part[i];
    p.batch = &batches_[(turn_ + i) % batchCount];
    p.batch->clear();
    p.room = roomIn(*p.batch, p.bytes.size());
    // Past a comma, with an element before it: a closing bracket next is a fault.
    p.at.opened = true;
    p.at.reached = 1;
  }
  {
    // The side threads read into this frame's variables: they are waited for
    // however reading the first part ends.
    struct Waited {
      std::span<Worker> sides;
      ~Waited() {
        for (Worker& side : sides) side.wait();
      }
    } waited{std::span(sides_).first(parts - 1)};
    for (size_t i = 1; i < parts; ++i) {
      // A side part of elements far smaller than records stops as if its bytes
      // ran out, and the rest is read in one go: so the side batches never hold
      // many records, whatever the body.
      const size_t bound = std::min(limit, part[i].bytes.size() / smallSideElement + 2);
      sides_[i - 1].post([this, &p = part[i], &store = sideStores_[i - 1], bound] {
        char* end = nullptr;
        std::tie(p.done, end) = readPiece(p.bytes, p.room, store, p.at, p.batch->items, encodedOf(*p.batch),
                                          0, bound);
        p.batch->used = static_cast<size_t>(end - p.batch->text.get());
      });
    }
    char* end = nullptr;
    std::tie(part[0].done, end) = readPiece(part[0].bytes, part[0].room, store_, state_, part[0].batch->items,
                                            encodedOf(*part[0].batch), 0, limit);
    part[0].batch->used = static_cast<size_t>(end - part[0].batch->text.get());
  }
  for (size_t i = 1; i < parts; ++i) sides_[i - 1].finish();
  // Each part goes on from where the one before ended, as if read in one go,
  // when that one ended exactly at its guess; the first that does not is read
  // again in one go, with all after it.
  size_t done = part[0].done;
  for (size_t i = 1; i < parts; ++i) {
    const Part& before = part[i - 1];
    Part& p = part[i];
    const size_t count = p.at.reached - 1;
    if (before.done != before.bytes.size() || before.batch->items.empty() || state_.closed || state_.whole ||
        state_.reached + count > limit) {
      for (size_t j = i; j < parts; ++j) part[j].batch->clear();
      counts_.partsRejected += parts - i;
      state_.stalled = 0;
      break;
    }
    state_.reached += count;
    state_.closed = p.at.closed;
    state_.stalled = p.at.stalled;
    if (!state_.mismatch) state_.mismatch = std::move(p.at.mismatch);
    give(*before.batch);
    turn_ = (turn_ + 1) % batchCount;
    done = begins[i] + p.done;
    ++counts_.partsAccepted;
  }
  if (batches_[turn_].used >= Batch::room / 2) handOver();
  return done;
}

template size_t ListReader<Workspace>::readInParts(std::string_view, size_t);
template size_t ListReader<Agent>::readInParts(std::string_view, size_t);

}  // namespace tarn::client
