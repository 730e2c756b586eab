#pragma once
// --watch on the lists and on inspect: a look every --interval, compared with
// the look before. On a terminal the view is redrawn in place; elsewhere each
// change is one line, or with -o json one event document per line.

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "client/element_sink.h"
#include "client/encode.h"
#include "cmd/common.h"
#include "cmd/context.h"
#include "text/output.h"

namespace tarn::cmd {

struct WatchFlags {
  bool watch = false;
  std::chrono::milliseconds interval{std::chrono::seconds(2)};
  // How long the platform may stay unreadable; 0 is for ever.
  std::chrono::milliseconds timeout{};
  const cli::Option* intervalOption = nullptr;
  const cli::Option* timeoutOption = nullptr;
};
void addWatchOptions(cli::Command& cmd, WatchFlags& flags);

// One record of a look as the watch compares and shows it: in the JSON form
// its JSON text, in the text form its cells.
struct Seen {
  std::string id;  // what tells it from the others of its look
  std::string json;
  std::vector<std::string> cells;
  bool operator==(const Seen&) const = default;
};

// What one look saw, or why it saw nothing.
struct Look {
  std::vector<Seen> records;
  Status failure;
  bool busy = false;  // the platform asked to be asked later (429, 503)
};

// What a watch shows of the records.
struct WatchView {
  std::string_view prefix;  // of its failures: "workspace list: "
  // The titles of the cells: a table's header, or a listing's labels.
  std::vector<std::string_view> titles;
  bool listing = false;        // a key/value listing of one record, not a table
  std::string_view emptyLine;  // what a table of no rows shows
};

// The record as a look keeps it, in the output form `form`.
template <class R, class Cells>
Seen seen(text::OutputFormat form, const R& record, std::string_view encoded, Cells&& cells) {
  Seen s;
  auto shown = cells(record);
  if (!std::empty(shown)) s.id = *std::begin(shown);
  if (form == text::OutputFormat::JSON) {
    if (!encoded.empty()) {
      s.json = encoded;
    } else if (Result<std::string> text = text::jsonText([&](auto& w) { client::encode(w, record); })) {
      s.json = std::move(*text);
    }
  } else {
    for (std::string_view cell : shown) s.cells.emplace_back(cell);
  }
  return s;
}

// A list's elements kept as a look keeps them, as they are read.
template <class R, class Cells>
class LookSink final : public client::ElementSink<R> {
 public:
  LookSink(text::OutputFormat form, Cells& cells, std::vector<Seen>& into)
      : form_(form), cells_(cells), into_(into) {}
  bool takesEncoded() const override { return form_ == text::OutputFormat::JSON; }
  void take(std::span<const R> elements, std::span<const std::string_view> encoded) override {
    for (size_t i = 0; i < elements.size(); ++i)
      into_.push_back(seen(form_, elements[i], encoded.empty() ? std::string_view() : encoded[i], cells_));
  }
  void end() override {}

 private:
  text::OutputFormat form_;
  Cells& cells_;
  std::vector<Seen>& into_;
};

// Whether the platform asked to be asked later.
inline bool busyAnswer(const client::Platform& p) { return p.lastStatus == 429 || p.lastStatus == 503; }

// One look at a list of `p` in the output form `form`: `fetch(sink)` as
// printList takes it, `cells(record)` the row's cells, the ID first.
template <class R, class Fetch, class Cells>
Look lookAtList(text::OutputFormat form, const client::Platform& p, Fetch&& fetch, Cells&& cells) {
  Look look;
  LookSink<R, Cells> sink(form, cells, look.records);
  Result<client::List<R>> list = fetch(&sink);
  if (!list) {
    look.records.clear();
    look.failure = std::move(list).error();
    look.busy = busyAnswer(p);
  }
  return look;
}

// The cells of a record's key/value listing, in the order of its rows.
template <class R>
std::vector<std::string> listedCells(const R& record) {
  std::vector<std::string> cells;
  forEachListed(record, [&](std::string_view, std::string_view value, bool) { cells.emplace_back(value); });
  return cells;
}
template <class R>
std::vector<std::string_view> listedTitles() {
  std::vector<std::string_view> titles;
  forEachListed(R{}, [&](std::string_view label, std::string_view, bool) { titles.push_back(label); });
  return titles;
}

enum class Happened { added, changed, removed };
struct Event {
  Happened change;
  const Seen* now;     // null for `removed`
  const Seen* before;  // null for `added`
};
// What changed from `before` to `now`, records told apart by their ID (a
// repeated ID by how often it came before): the added and changed in the
// order of `now`, then the removed in the order of `before`.
std::vector<Event> changesBetween(const std::vector<Seen>& before, const std::vector<Seen>& now);

// One look at the record `get()` gets of `p`, told by `id`; a record the
// platform does not know (404) is a look of none.
template <class R, class Get>
Look lookAtRecord(const RunContext& ctx, const client::Platform& p, std::string_view id, Get&& get) {
  Look look;
  Result<R> record = get();
  if (record) {
    Seen s = seen(ctx.options.format, *record, {}, [](const R& r) { return listedCells(r); });
    s.id = id;
    look.records.push_back(std::move(s));
  } else if (p.lastStatus != 404) {
    look.failure = std::move(record).error();
    look.busy = busyAnswer(p);
  }
  return look;
}

// The titles of a table's header line.
std::vector<std::string_view> titlesOf(std::string_view header);

// The pause before the next look: the interval asked, half as long again
// after each look the platform was busy for or slower to answer than the
// pause, up to 30 seconds (or the interval, when longer).
std::chrono::milliseconds nextPause(std::chrono::milliseconds asked, std::chrono::milliseconds pause,
                                    bool busyOrSlow);

// "13:05:02", the time of day of `t`.
std::string clockTime(std::chrono::system_clock::time_point t);

// `added "ws-1": name "alpha", status "running"`, `changed "ws-1": status
// "provisioning" → "running"`, `removed "ws-1"`, and a newline: the cells of
// the text form after the ID, those that changed for a change.
std::string watchLine(const WatchView& view, const Event& e);

// Refuses --interval and --timeout without --watch, and --jq with it (exit 2).
Status checkWatchFlags(const RunContext& ctx, const WatchFlags& flags, std::string_view prefix);

// Looks with `look` until the run is ended: Ctrl-C, SIGTERM or q end it with
// success; a platform unreadable for longer than --timeout with its failure.
// `look(p)` makes one request of `p`.
Status watch(RunContext& ctx, const WatchFlags& flags, const WatchView& view,
             const std::function<Look(const client::Platform&)>& look);

}  // namespace tarn::cmd
