#pragma once
// Reading response bodies into records: exactly one JSON value with optional white
// space around it; a list takes an array or null, a record an object or null;
// member names match exactly first, then ignoring letter case; unknown members are
// ignored; the later of two equal members wins; a value of the wrong kind is a
// mismatch, reported once the whole body has been read. The error text is the
// decoder's description of the fault.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/body_store.h"
#include "client/element_sink.h"
#include "client/http_body.h"
#include "client/list_counts.h"
#include "client/records.h"
#include "util/error.h"
#include "util/padded_bytes.h"
#include "util/worker.h"

namespace tarn::client {

// Reads `body` into `out` in one pass, decoding its strings where they lie:
// `store` keeps the body, and the text fields of `out` point into it. T is a
// record (Workspace, Agent, PlatformHealth) or a List of Workspace or Agent.
template <class T>
Status decode(PaddedBytes body, BodyStore& store, T& out);

// Where reading a list as it arrives stands, between the pieces of its body.
struct ListProgress {
  size_t read = 0;      // bytes taken
  bool opened = false;  // past the opening bracket
  bool closed = false;  // past the closing bracket
  bool whole = false;   // no array: the body is read whole at the end
  size_t stalled = 0;   // bytes left over when an element last ran out of them
  size_t reached = 0;   // elements begun, counting one that failed
  std::optional<std::string> mismatch;
};

// Reads a list body as it arrives, element by element, into `out`: the text
// the records keep goes to `store`, the bytes read are let go. Finished, it
// says exactly what `decode` says of the whole body, fault or mismatch, and
// `out` is what `decode` gives. R is Workspace or Agent.
// With a `sink`, the elements go there instead, a batch at a time, and `out`
// gets none: it only says whether the list was absent. Their text is then not
// kept: a few batches take turns in memory used again and again. A large piece
// is then read in parts at once, all but the first on threads of their own,
// unless `threads` is false.
template <class R>
class ListReader final : public BodyReader {
 public:
  ListReader(BodyStore& store, List<R>& out, ElementSink<R>* sink = nullptr, bool threads = true)
      : store_(store),
        out_(out),
        sink_(sink),
        takesEncoded_(sink && sink->takesEncoded()),
        threads_(threads) {
    out_ = {};
  }
  // Tells the sink no batch follows, even when the transfer failed before finish.
  ~ListReader() override {
    if (sink_) sink_->end();
  }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;
  void announced(size_t length) override {
    expected_ = length;
    if (sink_) sink_->expect(length);
  }
  size_t take(std::string_view bytes) override;
  // `rest`: what the transfer left, the end of the body.
  Status finish(PaddedBytes rest);
  // Its side parts, accepted and rejected, so far.
  const ListCounts& counts() const { return counts_; }

 private:
  // A batch for the sink: its records, and room for their text. It is handed
  // over once its text fills half its room, so that the sink takes records a
  // thousand or more at a time rather than a few per piece of the transfer.
  struct Batch {
    static constexpr size_t room = size_t{256} << 10;
    std::vector<R> items;
    // For a sink that takes them: each item's text as encoding writes it, or
    // empty (see ElementSink::take).
    std::vector<std::string_view> encoded;
    std::unique_ptr<char[]> text;
    size_t capacity = 0;
    size_t used = 0;

    void clear() {
      items.clear();
      encoded.clear();
      used = 0;
    }
  };
  // The threads beside the reader's own that read parts of a large piece.
  static constexpr int sideCount = 2;
  // The one at hand, those the sink may hold (see ElementSink::held), and one
  // per side thread.
  static constexpr int batchCount = 1 + ElementSink<R>::held + sideCount;
  // Pieces smaller than this are read in one go: more threads would gain less
  // than handing parts over costs.
  static constexpr size_t partsFrom = size_t{128} << 10;

  // Where the records read next go, and room for `n` bytes of their text.
  std::vector<R>& items() { return sink_ ? batches_[turn_].items : out_.items; }
  char* room(size_t n);
  // Done with the records read so far: handed to the sink, if there is one,
  // else kept with their text, which ends at `textEnd`.
  void settle(char* textEnd);
  void handOver();
  // Hands `b` to the sink, with its elements' texts when the sink takes them.
  void give(const Batch& b);
  // Where the texts of the elements read into `b` go, when the sink takes them.
  std::vector<std::string_view>* encodedOf(Batch& b) { return takesEncoded_ ? &b.encoded : nullptr; }
  // Reads `bytes` in parts that begin at guessed boundaries between elements,
  // the first on this thread, the others on the side threads. Returns the
  // bytes done with: up to where the first part that did not end exactly at
  // its guess ended, those after it not counting.
  size_t readInParts(std::string_view bytes, size_t limit);

  BodyStore& store_;
  List<R>& out_;
  ElementSink<R>* sink_;
  const bool takesEncoded_;
  const bool threads_;
  Batch batches_[batchCount];
  int turn_ = 0;
  ListProgress state_;
  ListCounts counts_;
  size_t expected_ = 0;
  BodyStore sideStores_[sideCount];  // what the side threads' repaired strings outgrow
  Worker sides_[sideCount];          // last, so that they have stopped before the rest goes
};

// How many elements a delegation list holds (0 for null), each checked to be an
// object or null; the body is read and let go, nothing of it kept.
Status decode(PaddedBytes body, DelegationCount& out);

// A record whose members are all text, such as the small answers of the raw
// POST endpoints: each field names its JSON key and where its value goes. `name`
// names the record in mismatch texts ("field response.result of type string").
struct TextField {
  std::string_view key;
  std::string* target;
};
Status decodeTextRecord(std::string_view body, std::span<const TextField> fields,
                        std::string_view name = "response");

}  // namespace tarn::client
