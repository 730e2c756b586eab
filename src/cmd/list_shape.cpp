/*
 * Turns the list-shaping options into places in a record's key table, and supplies what carries
 * the shape out: cell texts, sort keys, a sort and a writer for JSON lists. Sorting has a fixed
 * order of calls: sortKeyOf makes a key per value, sharedPrefix and setWords give the text keys
 * their words, sortEntryOf packs rank and word into an entry, and sortEntries orders the entries.
 * Entries refer to their keys by index, so the keys must stay where they are until the sort is
 * over.
 */
#include "cmd/list_shape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "text/number.h"
#include "text/quote.h"
#include "util/ascii.h"

namespace tarn::cmd {
namespace {

// "id, name, status", as the refusals list the names.
std::string nameList(std::span<const std::string_view> keys) {
  std::string list;
  for (std::string_view key : keys) list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

Result<size_t> fieldNamed(std::string_view name, std::string_view option,
                          std::span<const std::string_view> keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == name) return i;
  }
  return Error(std::string(option) + ": unknown column " + text::quote(name) + "; the columns are " +
               nameList(keys));
}

// The names, each written after `lead` and before `tail`.
cli::Completion namesAfter(std::string_view lead, std::span<const std::string_view> keys,
                           std::string_view tail = "") {
  cli::Completion offered;
  for (std::string_view key : keys)
    offered.candidates.push_back({std::string(lead) + std::string(key) + std::string(tail)});
  return offered;
}

}  // namespace

// The completion functions copy the span, not the names, so the array behind `keys` must outlive
// the command.
void addShapeOptions(cli::Command& cmd, ShapeFlags& flags, std::span<const std::string_view> keys) {
  cmd.textOption("columns", 0, &flags.columns, "",
                 "Columns to show, in order: the JSON keys of the records, comma-separated (id,name,status)")
      .completeValue = [keys](std::string_view typed) {
    // Everything up to the last comma is kept as the lead: "id,na" offers "id,name", since a
    // candidate replaces the whole typed word.
    size_t comma = typed.rfind(',');
    return namesAfter(comma == std::string_view::npos ? "" : typed.substr(0, comma + 1), keys);
  };
  cmd.textOption("sort-by", 0, &flags.sortBy, "",
                 "Sort by the member KEY, numbers by value; -KEY sorts descending")
      .completeValue = [keys](std::string_view typed) {
    return namesAfter(typed.starts_with('-') ? "-" : "", keys);
  };
  cli::Option& filter = cmd.textOption(
      "filter", 0, &flags.filterWord, "",
      "Keep the elements whose member KEY is VALUE exactly (KEY=VALUE) or is not (KEY!=VALUE) (repeatable)");
  // Kept as typed and read by shapeOf: completion parses a stand-in value.
  filter.check = [&flags](std::string_view word) -> Status {
    flags.filters.emplace_back(word);
    return {};
  };
  filter.completeValue = [keys](std::string_view typed) {
    return typed.find('=') == std::string_view::npos ? namesAfter("", keys, "=") : cli::Completion{};
  };
  cmd.boolOption("no-headers", 0, &flags.noHeaders, false, "Leave the table's header line out");
}

Status refuseShapedWatch(bool watch, const ShapeFlags& flags, std::string_view failing) {
  if (!watch || !flags.given()) return {};
  return Error(std::string(failing) +
               "--watch shows the list as it is: --columns, --sort-by, --filter and "
               "--no-headers do not go with it")
      .withCode(2);
}

Result<ListShape> shapeOf(const ShapeFlags& flags, std::span<const std::string_view> keys) {
  ListShape shape;
  shape.noHeaders = flags.noHeaders;
  if (!flags.columns.empty()) {
    // `<=` lets a trailing comma count: for "id," the second round starts at 3, the length, and
    // looks up an empty name instead of passing over it. For "id,name" the start moves 0, 3, 8 and
    // the loop ends.
    for (size_t start = 0; start <= flags.columns.size();) {
      size_t end = std::min(flags.columns.find(',', start), flags.columns.size());
      Result<size_t> field = fieldNamed(flags.columns.substr(start, end - start), "--columns", keys);
      if (!field) return field.error();
      shape.columns.push_back(*field);
      start = end + 1;
    }
  }
  if (!flags.sortBy.empty()) {
    shape.descending = flags.sortBy.starts_with('-');
    Result<size_t> field = fieldNamed(std::string_view(flags.sortBy).substr(shape.descending ? 1 : 0),
                                      "--sort-by", keys);
    if (!field) return field.error();
    shape.sortBy = *field;
  }
  for (const std::string& filter : flags.filters) {
    size_t eq = filter.find('=');
    if (eq == std::string::npos) {
      return Error("--filter: " + text::quote(filter) + " is not KEY=VALUE or KEY!=VALUE");
    }
    // The first "=" splits, so a value may hold more of them. In "status!=done" it stands at 7
    // with "!" at 6, giving the key "status" and the value "done". The test for 0 keeps the look
    // at the character before it inside the string.
    bool equal = eq == 0 || filter[eq - 1] != '!';
    Result<size_t> field = fieldNamed(std::string_view(filter).substr(0, equal ? eq : eq - 1), "--filter",
                                      keys);
    if (!field) return field.error();
    shape.filters.push_back({*field, filter.substr(eq + 1), equal});
  }
  return shape;
}

std::string columnHeader(const ListShape& shape, std::span<const std::string_view> keys) {
  std::string header;
  for (size_t i = 0; i < shape.columns.size(); ++i) {
    if (i > 0) header += '\t';
    for (char c : asciiUpper(keys[shape.columns[i]])) header += c == '_' ? ' ' : c;
  }
  return header + "\n";
}

bool sortsBefore(const SortKey& a, const SortKey& b) {
  // Words of text keys can be compared only when setWords filled them with the same prefix length.
  // Equal words prove nothing by themselves, so the texts decide then.
  if (a.number != b.number) return a.number;
  if (a.number) return a.first != b.first ? a.first < b.first : a.second < b.second;
  if (a.word != b.word) return a.word < b.word;
  return a.text < b.text;
}

const SortKey* firstText(std::span<const SortKey> keys) {
  auto first = std::find_if(keys.begin(), keys.end(), [](const SortKey& k) { return !k.number; });
  return first == keys.end() ? nullptr : &*first;
}

size_t sharedPrefix(std::span<const SortKey> keys) {
  const SortKey* first = firstText(keys);
  size_t shared = SIZE_MAX;
  if (first == nullptr) return shared;
  for (const SortKey& k : keys) {
    if (k.number) continue;
    // The common length can only shrink: "ws-10" and "ws-12" give 4, and a further "wx" brings it
    // down to 1.
    size_t n = std::min({shared, k.text.size(), first->text.size()});
    shared = std::mismatch(k.text.begin(), k.text.begin() + static_cast<ptrdiff_t>(n), first->text.begin())
                 .first -
             k.text.begin();
  }
  return shared;
}

void setWords(std::span<SortKey> keys, size_t shared) {
  for (SortKey& k : keys) {
    // Numbers are skipped, which also makes a `shared` of SIZE_MAX harmless: it comes only when
    // there is no text key. Otherwise `shared` must not exceed the length of any text here, or
    // substr throws.
    if (k.number) continue;
    // Bytes past the end count as 0, below every byte: a tie then reads the
    // texts, unless they end within the word and hold no 0 there.
    for (size_t i = 0; i < 8; ++i) {
      size_t at = shared + i;
      // Eight shifts push out whatever the word held before. With 4 bytes shared, "ws-12" leaves
      // "2", so the word is 0x32 followed by seven zero bytes.
      k.word = (k.word << 8) | (at < k.text.size() ? static_cast<unsigned char>(k.text[at]) : 0);
    }
    std::string_view rest = k.text.substr(shared);
    k.whole = rest.size() <= 8 && rest.find('\0') == std::string_view::npos;
  }
}

namespace {
// Doubles as words in the same order (-0 as 0), the sign bit turned so that
// negative ones go first, and their other bits, so that the larger go first.
uint64_t numberWord(double v) {
  // -0 equals 0 and is replaced by it; with its sign bit left on it would get a smaller word than
  // 0, although sortsBefore holds the two equal.
  if (v == 0) v = 0;
  auto bits = std::bit_cast<uint64_t>(v);
  // 1.0 is 0x3FF0000000000000 and becomes 0xBFF0000000000000; -1.0 is 0xBFF0000000000000 and
  // becomes 0x400FFFFFFFFFFFFF, so it goes first as an unsigned word.
  return bits >> 63 ? ~bits : bits | uint64_t{1} << 63;
}
}  // namespace

SortEntry sortEntryOf(const SortKey& key, bool descending, uint32_t place, uint32_t piece) {
  SortEntry e{key.number ? numberWord(key.first) : key.word, place, piece, key.whole, key.number ? 0u : 1u};
  // Descending turns the rank over as well, so texts then go before numbers. `place` is left
  // alone, which keeps equal keys in list order either way.
  if (descending) {
    e.word = ~e.word;
    e.texts = !e.texts;
  }
  return e;
}

namespace {

// Whether the rank and word of two entries, what sorts them but for ties, agree.
bool sameRankedWord(const SortEntry& a, const SortEntry& b) { return a.word == b.word && a.texts == b.texts; }

}  // namespace

void sortEntries(std::span<SortEntry> entries, std::span<const SortKey> keys, bool descending) {
  // A byte at a time from the word's lowest, then by rank, each pass keeping
  // the order the one before left (a pass in which every entry has the same
  // byte is left out): entries of the same rank and word stay in the order of
  // their places. Those then go in the order of their keys, equal keys as they
  // stand.
  const size_t n = entries.size();
  std::vector<SortEntry> spare(n);
  std::array<std::array<uint32_t, 256>, 8> counts{};
  size_t texts = 0;
  for (const SortEntry& e : entries) {
    // How often a byte value occurs does not depend on the order of the entries, so one read
    // serves all eight passes.
    for (size_t b = 0; b < 8; ++b) ++counts[b][(e.word >> (8 * b)) & 0xFF];
    texts += e.texts;
  }
  SortEntry* from = entries.data();
  SortEntry* to = spare.data();
  for (size_t b = 0; b < 8; ++b) {
    std::array<uint32_t, 256>& count = counts[b];
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;
    uint32_t at = 0;
    // Turns the counts into the position where each byte value's group starts: 2, 0, 3 becomes 0,
    // 2, 2.
    for (uint32_t& c : count) at += std::exchange(c, at);
    for (size_t i = 0; i < n; ++i) to[count[(from[i].word >> (8 * b)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (texts != 0 && texts != n) {
    // Rank 0 starts at the front and rank 1 right after it, at n - texts.
    size_t at[2] = {0, n - texts};
    for (size_t i = 0; i < n; ++i) to[at[from[i].texts]++] = from[i];
    std::swap(from, to);
  }
  // Each pass that ran swapped the two buffers, so after an odd number of them the result lies in
  // `spare`.
  if (from != entries.data()) std::copy(from, from + n, entries.data());
  auto byKey = [&](const SortEntry& a, const SortEntry& b) {
    return keyBefore(keys[a.piece], keys[b.piece], descending);
  };
  for (size_t i = 0; i < n;) {
    size_t end = i + 1;
    while (end < n && sameRankedWord(entries[end], entries[i])) ++end;
    auto run = entries.subspan(i, end - i);
    // When every key of the run is whole, the equal words mean equal keys and the run is already
    // right. Otherwise the keys are compared, and the check for sortedness spares a run in order
    // the cost of a sort.
    bool whole = std::all_of(run.begin(), run.end(), [](const SortEntry& e) { return e.whole; });
    if (!whole && !std::is_sorted(run.begin(), run.end(), byKey))
      std::stable_sort(run.begin(), run.end(), byKey);
    i = end;
  }
}

SortKey sortKeyOf(std::string_view v) {
  // from_chars would also read words such as "inf" and "nan"; the first character keeps them
  // texts, and isfinite below does so for "-inf".
  if (v.empty() || !(isDigit(v[0]) || v[0] == '-' || v[0] == '.')) return {false, 0, 0, v};
  double value = 0;
  auto [end, err] = std::from_chars(v.data(), v.data() + v.size(), value);
  // The whole text must be read: "12" is a number, "12a" stays a text, and so does "1e999", which
  // is out of range.
  if (err == std::errc() && end == v.data() + v.size() && std::isfinite(value))
    return {true, value, 0, v, 0, true};
  return {false, 0, 0, v};
}

SortKey sortKeyOf(int64_t v) { return {true, static_cast<double>(v), 0, {}, 0, true}; }

SortKey sortKeyOf(double v) { return {true, v, 0, {}, 0, true}; }

SortKey sortKeyOf(const std::optional<client::Canvas>& v) {
  if (!v) return {false, 0, 0, {}};
  // The word holds X alone, so the key is whole only when Y is 0. Of (10, 5) and (10, 0) the words
  // tie, and sortsBefore then goes by Y.
  return {true, v->X, v->Y, {}, 0, v->Y == 0};
}

std::string_view cellText(std::string_view v, std::string&) { return v; }

std::string_view cellText(int64_t v, std::string& scratch) {
  // The view returned points into `scratch` and lasts until that is next written to.
  scratch = std::to_string(v);
  return scratch;
}

std::string_view cellText(double v, std::string& scratch) {
  scratch.clear();
  text::appendFloat(scratch, v, text::FloatLayout::JSON);
  return scratch;
}

std::string_view cellText(const std::optional<client::Canvas>& v, std::string& scratch) {
  if (!v) return {};
  char buf[128];
  // Coordinates are rounded to whole numbers, so a canvas at 10.4, 20 is matched by a filter for
  // "(10, 20)".
  std::snprintf(buf, sizeof buf, "(%.0f, %.0f)", v->X, v->Y);
  scratch = buf;
  return scratch;
}

namespace {
// The parts a JSON list goes out in.
constexpr size_t partSize = size_t{1} << 20;
}  // namespace

JSONListWriter::JSONListWriter(Sink& out) : out_(out) {
  makeRoom(part_, partSize + 64);
  part_ = "[";
}

void JSONListWriter::add(std::string_view element) {
  // The comma goes before each element but the first, so finish can close the list without taking
  // one back.
  if (!std::exchange(first_, false)) part_ += ',';
  part_ += element;
  if (part_.size() >= partSize) spill();
}

void JSONListWriter::spill() {
  // After a failed write nothing more is written, and the first failure is kept; the part is still
  // emptied, so it does not grow.
  if (!failed_.failed()) failed_ = out_.write(part_);
  part_.clear();
}

Status JSONListWriter::finish() {
  // With no element added, this makes "[]" and a newline. The status is moved out below, so finish
  // is to be called once.
  part_ += "]\n";
  spill();
  return std::move(failed_);
}

}  // namespace tarn::cmd
