#include "client/decode.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "client/background_reader.h"
#include "client/decode_scan.h"
#include "client/encode.h"
#include "text/output.h"

namespace tarn::client {
namespace {

// The bodies the records of these tests point into, kept as a run keeps them.
BodyStore bodies;

// The error text of a decode, or "" when it succeeded.
template <class T>
std::string failure(std::string body, T& out) {
  Status s = decode(std::move(body), bodies, out);
  return s.failed() ? s->message() : "";
}

std::string failure(std::string body, DelegationCount& out) {
  Status s = decode(std::move(body), out);
  return s.failed() ? s->message() : "";
}

// A body as the transport hands it over: with spare room after it, or without.
std::string padded(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 64);
  out.assign(body);
  return out;
}

struct Rejected {
  std::string body;
  std::string reason;
};

TEST(DecodeWorkspaceList, AcceptsArrayNullAndWhiteSpace) {
  List<Workspace> list;
  EXPECT_EQ(failure(" \t\r\n[]\n", list), "");
  EXPECT_FALSE(list.absent);
  EXPECT_TRUE(list.items.empty());

  EXPECT_EQ(failure("null", list), "");
  EXPECT_TRUE(list.absent);
  EXPECT_EQ(failure("  null \n", list), "");
  EXPECT_TRUE(list.absent);

  EXPECT_EQ(failure(R"([{"id":"ws-1","name":"alpha"},null,{"ID":"ws-3"}])", list), "");
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].Name, "alpha");
  EXPECT_EQ(list.items[1].ID, "");
  EXPECT_EQ(list.items[2].ID, "ws-3");

  EXPECT_EQ(
      failure("[ {\t\"id\" : \"a\" ,\r\n \"tier\" : 3 , \"canvas\" : { \"x\" : -0.5E-1 } } , null ]", list),
      "");
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].ID, "a");
  EXPECT_EQ(list.items[0].Tier, 3);
  EXPECT_EQ(list.items[0].Canvas->X, -0.05);
}

// Bodies a list of workspaces is refused for, with the fault.
const std::vector<Rejected>& listFaults() {
  static const std::vector<Rejected> cases = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {"[", "unexpected end of JSON input"},
      {R"([{"id":"a")", "unexpected end of JSON input"},
      {R"([{"id":"a)", "unexpected end of JSON input"},
      {"[] x", "invalid character 'x' after top-level value"},
      {"[][]", "invalid character '[' after top-level value"},
      {"null null", "invalid character 'n' after top-level value"},
      {"nul", "unexpected end of JSON input"},
      {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"\xEF\xBB\xBF[]", "invalid character '\\ufeff' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[{} {}]", "invalid character '{' after array element"},
      {R"([{"id" "a"}])", "invalid character '\"' after object key"},
      {R"([{"id":"a",}])", "invalid character '}' looking for beginning of object key string"},
      {R"([{"id":"a" "b":1}])", "invalid character '\"' after object key:value pair"},
      {"[\"a\x01\"]", "invalid character '\\x01' in string literal"},
      {R"([{"id":"\x"}])", "invalid character 'x' in string escape code"},
      {R"([{"id":"\u12G4"}])", "invalid character 'G' in \\u hexadecimal character escape"},
      {R"([{"tier":01}])", "invalid character '1' after object key:value pair"},
      {R"([{"tier":1.}])", "invalid character '}' after decimal point in numeric literal"},
      {R"([{"tier":1e}])", "invalid character '}' in exponent of numeric literal"},
      {R"([{"tier":-}])", "invalid character '}' in numeric literal"},
      {std::string("[1]\0", 4), "invalid character '\\x00' after top-level value"},
      // Kinds that do not fit, reported once the body has been read.
      {"{}", "cannot unmarshal object into value of type []Workspace"},
      {R"("text")", "cannot unmarshal string into value of type []Workspace"},
      {"[1]", "cannot unmarshal number into value of type Workspace"},
      {std::string(3000, '[') + std::string(3000, ']'),
       "cannot unmarshal array into value of type Workspace"},
      {std::string(3000, '[') + std::string(2999, ']'), "unexpected end of JSON input"},
      {R"([{"id":7}])", "cannot unmarshal number into field Workspace.id of type string"},
      {R"([{"name":true}])", "cannot unmarshal bool into field Workspace.name of type string"},
      {R"([{"tier":"2"}])", "cannot unmarshal string into field Workspace.tier of type int64"},
      {R"([{"tier":2.0}])", "cannot unmarshal number 2.0 into field Workspace.tier of type int64"},
      {R"([{"tier":2e0}])", "cannot unmarshal number 2e0 into field Workspace.tier of type int64"},
      {R"([{"tier":9223372036854775808}])",
       "cannot unmarshal number 9223372036854775808 into field Workspace.tier of type int64"},
      {R"([{"canvas":[]}])", "cannot unmarshal array into field Workspace.canvas of type Canvas"},
      {R"([{"canvas":{"x":"1"}}])", "cannot unmarshal string into field Workspace.canvas.x of type float64"},
      {R"([{"canvas":{"y":1e400}}])",
       "cannot unmarshal number 1e400 into field Workspace.canvas.y of type float64"},
      // The first mismatch is the one reported.
      {R"([{"id":1},{"name":2}])", "cannot unmarshal number into field Workspace.id of type string"},
      // A syntax fault anywhere wins over a mismatch before it.
      {R"([{"id":1},{"name":"x"} x])", "invalid character 'x' after array element"},
      // Skipped members are checked all the same.
      {R"([{"extra":[1,,2]}])", "invalid character ',' looking for beginning of value"},
      {R"([{"extra":tru}])", "invalid character '}' in literal true (expecting 'e')"},
      {R"([{"extra":truex}])", "invalid character 'x' after object key:value pair"},
      {R"([{"extra":{"a" 1}}])", "invalid character '1' after object key"},
      {R"([{"id":7,"extra":[}])", "invalid character '}' looking for beginning of value"},
  };
  return cases;
}

TEST(DecodeWorkspaceList, RejectsWithTheFault) {
  for (const Rejected& c : listFaults()) {
    for (bool pad : {false, true}) {
      List<Workspace> list;
      EXPECT_EQ(failure(pad ? padded(c.body) : c.body, list), c.reason) << "body: " << c.body;
    }
  }
}

TEST(DecodeWorkspaceList, LongListsKeepEveryElementInOrder) {
  // Small elements first, then large ones: room made from the first elements is
  // outgrown and the list must grow on.
  std::string body = "[";
  for (int i = 0; i < 3000; ++i) {
    if (i) body += ',';
    body += R"({"id":"ws-)" + std::to_string(i) + '"';
    if (i >= 40) body += R"(,"workspace_dir":")" + std::string(200, 'd') + R"(","extra":[1,2,3])";
    body += '}';
  }
  body += "]";
  List<Workspace> list;
  ASSERT_EQ(failure(padded(body), list), "");
  ASSERT_EQ(list.items.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(list.items[i].ID, "ws-" + std::to_string(i));
  EXPECT_EQ(list.items[2999].WorkspaceDir.size(), 200u);
}

// A list of `count` copies of `element`, as a body.
std::string listOf(size_t count, std::string_view element) {
  std::string body = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i) body += ',';
    body += element;
  }
  return padded(body + "]");
}

TEST(DecodeWorkspaceList, RecordsTakeABoundedMultipleOfTheBody) {
  // Tiny elements make large records: past a bounded multiple of the body the
  // list is refused instead of taking memory without end.
  const std::string empties = listOf(300'000, "{}");
  List<Workspace> refused;
  const std::string fault = failure(empties, refused);
  EXPECT_EQ(fault.rfind("too many array elements: more than ", 0), 0u) << fault;
  EXPECT_NE(fault.find(" in a body of " + std::to_string(empties.size()) + " bytes"), std::string::npos)
      << fault;

  // Small but real records fit, and the room made for them stays within the bound.
  for (std::string_view element : {R"({"id":"a"})", R"({"id":"a","name":"b"})"}) {
    SCOPED_TRACE(element);
    const std::string body = listOf(100'000, element);
    List<Workspace> list;
    ASSERT_EQ(failure(body, list), "");
    EXPECT_EQ(list.items.size(), 100'000u);
    EXPECT_LE(list.items.capacity() * sizeof(Workspace), 32 * body.size() + (size_t{1} << 20));
  }
}

TEST(DecodeWorkspaceList, TextOfEveryKindSurvivesDecodingInPlace) {
  // Plain, escaped, non-ASCII and repaired strings side by side, each decoded
  // over the bytes before it; a repaired string longer than the room it has
  // there is kept aside, and the strings after it stay as they were.
  std::string body = "[";
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(i);
    if (i) body += ',';
    body += R"({"id":"ws-)" + n + R"(","name":"tab\there )" + n + R"(","status":"d\u00e9j\u00e0 )" + n +
            "\",\"role\":\"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\",\"runtime\":\"r\xC3\xA9" + n + "\"}";
  }
  body += "]";
  List<Workspace> list;
  ASSERT_EQ(failure(padded(body), list), "");
  ASSERT_EQ(list.items.size(), 200u);
  std::string repaired;
  for (int k = 0; k < 8; ++k) repaired += "\xEF\xBF\xBD";
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(i);
    const Workspace& w = list.items[i];
    ASSERT_EQ(w.ID, "ws-" + n);
    ASSERT_EQ(w.Name, "tab\there " + n);
    ASSERT_EQ(w.Status, "d\xC3\xA9j\xC3\xA0 " + n);
    ASSERT_EQ(w.Role, repaired);
    ASSERT_EQ(w.Runtime, "r\xC3\xA9" + n);
  }

  Workspace first;
  ASSERT_EQ(failure("{\"id\":\"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\",\"name\":\"after\"}", first), "");
  EXPECT_EQ(first.ID, repaired);
  EXPECT_EQ(first.Name, "after");
}

// A list as `decode` reads it, or as it is read while arriving in pieces of
// `piece` bytes through the body the transport keeps: the fault, or the
// records as JSON.
std::string readWhole(const std::string& body) {
  List<Workspace> list;
  Status failed = decode(body, bodies, list);
  if (failed.failed()) return "fault: " + failed->message();
  return text::jsonText([&](text::JsonWriter& w) { encode(w, list); }).value();
}

// The elements a list reader hands over, written out as late as the reader
// allows: each batch when the `held`th batch after it comes, the last ones at
// the end. A batch whose memory was used again too soon would come out wrong.
// Taking the texts of elements, it writes those instead of encoding, once it
// has checked that each is what encoding gives.
class LateSink final : public ElementSink<Workspace> {
 public:
  explicit LateSink(bool texts = false) : texts_(texts) {}
  bool takesEncoded() const override { return texts_; }
  void take(std::span<const Workspace> elements, std::span<const std::string_view> encoded) override {
    EXPECT_TRUE(encoded.empty() || encoded.size() == elements.size());
    EXPECT_TRUE(texts_ || encoded.empty());
    if (held_.size() == static_cast<size_t>(held)) {
      write(held_.front());
      held_.pop_front();
    }
    held_.push_back({elements, encoded});
  }
  void end() override {
    for (const Batch& batch : held_) write(batch);
    held_.clear();
    ++ends;
  }
  std::string written;  // the elements' JSON, comma-separated
  int ends = 0;
  size_t passedOn = 0;  // elements whose text came with them

 private:
  struct Batch {
    std::span<const Workspace> elements;
    std::span<const std::string_view> encoded;
  };
  void write(const Batch& batch) {
    for (size_t i = 0; i < batch.elements.size(); ++i) {
      if (!written.empty()) written += ',';
      std::string json = text::jsonText([&](text::JsonWriter& w) { encode(w, batch.elements[i]); }).value();
      if (!batch.encoded.empty() && !batch.encoded[i].empty()) {
        EXPECT_EQ(batch.encoded[i], json);
        ++passedOn;
        written += batch.encoded[i];
      } else {
        written += json;
      }
    }
  }
  bool texts_;
  std::deque<Batch> held_;
};

// How a list's elements get to where they go.
enum class Route {
  kept,        // into the list, with their text in the store
  sunk,        // to a sink that takes their texts, a batch at a time
  background,  // to a sink, read on a thread of their own
};

// What reading `body` as it arrives in pieces of `piece` bytes gives, worded as
// readWhole words it. `window`, when given, receives the most memory the
// transport and the background reader held for the body; `counts`, how it was read.
std::string readArriving(const std::string& body, size_t piece, Route route = Route::kept,
                         size_t* window = nullptr, size_t* passedOn = nullptr, ListCounts* counts = nullptr) {
  List<Workspace> list;
  LateSink sink(route == Route::sunk);
  Status failed;
  {
    ListReader<Workspace> reader(bodies, list, route == Route::kept ? nullptr : &sink);
    BackgroundReader background(reader);
    BodyReader* taker = route == Route::background ? static_cast<BodyReader*>(&background) : &reader;
    ResponseBody arriving(defaultBodyCeiling, PaddedBytes::padding, ResponseBody::Clock::time_point::max(),
                          nullptr, taker);
    EXPECT_TRUE(arriving.headEnd(200, "", std::to_string(body.size())));
    for (size_t at = 0; at < body.size(); at += piece)
      EXPECT_TRUE(arriving.append(std::string_view(body).substr(at, piece)));
    arriving.finish(true);
    const size_t transportHeld = arriving.bytes.capacity();
    PaddedBytes rest = std::move(arriving.bytes);
    if (route == Route::background) rest = background.finish(std::move(rest));
    failed = reader.finish(std::move(rest));
    if (window) *window = transportHeld + background.peakHeld();
    if (counts) {
      *counts = reader.counts();
      counts->piecesOnThread = background.piecesOnThread();
    }
  }
  if (route != Route::kept) {
    EXPECT_EQ(sink.ends, 1);
  }
  if (passedOn) *passedOn = sink.passedOn;
  if (failed.failed()) return "fault: " + failed->message();
  if (route == Route::kept) return text::jsonText([&](text::JsonWriter& w) { encode(w, list); }).value();
  EXPECT_TRUE(list.items.empty());
  return list.absent ? "null" : "[" + sink.written + "]";
}

TEST(ListReader, ReadsWhatTheWholeBodyGivesWhereverItIsCut) {
  std::vector<std::string> accepted = {
      " \t\r\n[]\n",
      "null",
      "  null \n",
      R"([{"id":"ws-1","name":"alpha"},null,{"ID":"ws-3"}])",
      "[ {\t\"id\" : \"a\" ,\r\n \"tier\" : 3 , \"canvas\" : { \"x\" : -0.5E-1 } } , null ]  ",
      // One element far larger than the pieces it arrives in.
      R"([{"id":"a"},{"name":")" + std::string(100'000, 'x') + R"("},{"id":"b"}])",
  };
  std::string mixed = "[";
  for (int i = 0; i < 300; ++i) {
    std::string n = std::to_string(i);
    if (i) mixed += ',';
    // Plain, escaped, non-ASCII and repaired strings, each kept where it was read.
    mixed += R"({"id":"ws-)" + n + R"(","name":"tab\there )" + n + R"(","status":"d\u00e9j\u00e0 )" + n +
             "\",\"role\":\"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\",\"tier\":" + n + "}";
  }
  accepted.push_back(mixed + "]");
  // What the reader took is let go: small elements never hold the body whole.
  size_t window = 0;
  readArriving(accepted.back(), 4096, Route::kept, &window);
  EXPECT_LT(window, accepted.back().size() / 2);
  std::vector<std::string> bodiesToRead = accepted;
  for (const Rejected& c : listFaults()) bodiesToRead.push_back(c.body);
  // A syntax fault or a mismatch after many elements.
  bodiesToRead.push_back(mixed + ",{\"id\":1}]");
  bodiesToRead.push_back(mixed + "} ]");
  bodiesToRead.push_back(mixed);
  for (const std::string& body : bodiesToRead) {
    const std::string whole = readWhole(body);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}, body.size() + 1}) {
      for (Route route : {Route::kept, Route::sunk, Route::background})
        ASSERT_EQ(readArriving(body, piece, route), whole)
            << "piece " << piece << ", route " << static_cast<int>(route)
            << ", body: " << body.substr(0, 200);
    }
  }
}

TEST(ListReader, HandsLargeListsOverInManyBatches) {
  // Bodies of several pieces of the background reader and batches of the list
  // reader, cut late or faulty at the end.
  std::string mixed;
  for (int i = 0; i < 30'000; ++i) {
    std::string n = std::to_string(i);
    mixed += (i ? "," : "[") + std::string(R"({"id":"ws-)") + n + R"(","name":"caf\u00e9 )" + n +
             R"(","workspace_dir":"/srv/)" + std::string(static_cast<size_t>(i % 97), 'd') + R"(","tier":)" +
             n + "}";
  }
  // An element larger than a piece, between many small ones.
  const std::string large = mixed + R"(,{"name":")" + std::string(700'000, 'y') + R"("},)" + mixed.substr(1) +
                            "]";
  for (const std::string& body : {mixed + "]", mixed + R"(,{"tier":"x"}])", mixed + ",]", mixed, large}) {
    const std::string whole = readWhole(body);
    for (size_t piece : {size_t{1000}, size_t{16} << 10, size_t{300} << 10}) {
      for (Route route : {Route::kept, Route::sunk, Route::background})
        ASSERT_EQ(readArriving(body, piece, route), whole)
            << "piece " << piece << ", route " << static_cast<int>(route);
    }
  }
}

TEST(ListReader, ReadsLargePiecesInPartsAsInOneGo) {
  // A large piece is read in parts at once, each but the first from a guessed
  // boundary between elements. Strings and nested members that look like one
  // must not mislead it; the first mismatch must win over a later one; text
  // repaired past its room must survive.
  const std::string repaired(40, '\xFF');
  std::string body;
  bool second = false;
  for (int i = 0; body.size() < 1'500'000; ++i) {
    std::string n = std::to_string(i);
    body += i ? "," : "[";
    if (i == 800 || (!second && body.size() > 270'000)) {
      body += i == 800 ? R"({"tier":"x"})" : R"({"tier":1.5})";
      second = second || i != 800;
      continue;
    }
    if (i % 3 == 1) {
      // Laid out as encoding writes it: passed on as it came.
      body += R"({"id":"ws-)" + n + R"(","name":"n","status":"ok","tier":)" + n + "}";
      continue;
    }
    body += R"({"name":")" + repaired + n + R"(","id":"ws-)" + n + '"';
    if (i % 7 == 3) body += R"(,"role":"x},{\"y\"},{","extra":[{"a":"},{"},{"b":[{},{}]}])";
    body += R"(,"tier":)" + n + "}";
  }
  const std::string withMismatches = body + "]";
  ASSERT_EQ(readWhole(withMismatches),
            "fault: cannot unmarshal string into field Workspace.tier of type int64");
  // The same elements without the mismatches, so that the records themselves are compared.
  std::string clean = withMismatches;
  for (const std::string& odd : {std::string(R"({"tier":"x"})"), std::string(R"({"tier":1.5})")})
    clean.replace(clean.find(odd), odd.size(), "null");
  for (const std::string& b : {withMismatches, clean, clean.substr(0, clean.size() - 1)}) {
    const std::string whole = readWhole(b);
    for (size_t piece : {size_t{300} << 10, size_t{1} << 20, b.size() + 1}) {
      for (Route route : {Route::sunk, Route::background}) {
        size_t passedOn = 0;
        ASSERT_EQ(readArriving(b, piece, route, nullptr, &passedOn), whole)
            << "piece " << piece << ", route " << static_cast<int>(route);
        if (route == Route::sunk && b == clean) {
          EXPECT_GT(passedOn, 3000u);
        }
      }
    }
  }
}

TEST(ListReader, TakesItsQuickWaysAndReadsWhatTheWholeBodyGives) {
  // Thirty-two megabytes of records, clean or with one mismatch in the middle:
  // large enough that the pieces the reader holds at once are a small share.
  std::string clean = "[";
  for (int i = 0; clean.size() < (size_t{32} << 20); ++i) {
    std::string n = std::to_string(i);
    if (i) clean += ',';
    if (i % 2) {
      clean += R"({"id":"ws-)" + n + R"(","name":"n )" + n + R"(","status":"online","tier":)" + n + "}";
    } else {
      clean += R"({"name":"caf\u00e9 )" + n + R"(","id":"ws-)" + n + R"(","workspace_dir":"/srv/)" + n +
               "\"}";
    }
  }
  clean += "]";
  std::string bad = clean;
  bad.insert(bad.find(",{", bad.size() / 2) + 1, R"({"tier":"x"},)");
  for (const std::string* each : {&clean, &bad}) {
    const std::string& body = *each;
    const bool isClean = each == &clean;
    const std::string whole = readWhole(body);
    for (Route route : {Route::kept, Route::sunk, Route::background}) {
      for (size_t piece : {size_t{16} << 10, size_t{512} << 10, size_t{2} << 20}) {
        SCOPED_TRACE(::testing::Message() << (isClean ? "clean" : "one bad element") << ", route "
                                          << static_cast<int>(route) << ", piece " << piece);
        size_t window = 0;
        ListCounts counts;
        ASSERT_EQ(readArriving(body, piece, route, &window, nullptr, &counts), whole);
        EXPECT_LT(window, body.size() / 2);
        // Parts are read for a sink only, from pieces large enough to share;
        // the background reader reads pieces of its own size.
        const bool parts = route == Route::background ||
                           (route == Route::sunk && piece >= (size_t{512} << 10));
        if (isClean) {
          EXPECT_EQ(counts.partsAccepted > 0, parts) << counts.partsAccepted;
          EXPECT_EQ(counts.partsRejected, 0u);
        }
        EXPECT_EQ(counts.piecesOnThread > 0, route == Route::background);
      }
    }
  }
}

TEST(ListReader, PartsTogetherStayWithinTheBoundOnElements) {
  // The first part of a piece reads elements up to the bound, a side part of
  // ordinary ones takes it past: the list is refused as the whole body is. A
  // long first element and elements without braces keep the guessed boundary
  // near the end; the body's size stays the same whatever their number.
  auto body = [](size_t small) {
    std::string tail;
    for (size_t i = 0; i < small; ++i) tail += ",1";
    tail += R"(,{"id":"a"},{"id":"b"},{"id":"c"}])";
    const size_t size = 400'000;
    return R"([{"name":")" + std::string(size - tail.size() - 12, 'y') + "\"}" + tail;
  };
  const std::string tooMany = readWhole(body(100'000));
  ASSERT_EQ(tooMany.rfind("fault: too many array elements: more than ", 0), 0u) << tooMany;
  const size_t bound = std::stoul(tooMany.substr(tooMany.find("more than ") + 10));
  for (size_t small : {bound - 4, bound - 3}) {
    const std::string b = body(small);
    ASSERT_EQ(b.size(), 400'000u);
    EXPECT_EQ(readArriving(b, b.size() + 1, Route::sunk), readWhole(b)) << small;
  }
}

TEST(ListReader, RefusesTooManyElementsAsTheWholeBodyIs) {
  // Tiny elements make large records: reading as they arrive takes no more of
  // them than the bytes so far allow, and refuses the list with the same text.
  const std::string empties = listOf(300'000, "{}");
  const std::string whole = readWhole(empties);
  ASSERT_EQ(whole.rfind("fault: too many array elements: more than ", 0), 0u) << whole;
  for (size_t piece : {size_t{16} << 10, size_t{1} << 20})
    for (Route route : {Route::kept, Route::sunk, Route::background})
      EXPECT_EQ(readArriving(empties, piece, route), whole);
}

TEST(DecodeWorkspace, NumbersReadAsTheGeneralReadingReadsThem) {
  // Short numbers take a quicker way; every number must read as from_chars
  // reads it, at the edges of that way and beyond them.
  std::vector<std::string> numbers = {"0",
                                      "-0",
                                      "0.000",
                                      "-0.5",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.1",
                                      "0.3",
                                      "2.675",
                                      "1e3",
                                      "12.5E-1",
                                      "999999999999999.9",
                                      "9007199254740993",
                                      "123456789012345678",
                                      "-123456789012345678",
                                      "9223372036854775807",
                                      "-9223372036854775808",
                                      "9223372036854775808"};
  std::mt19937_64 random(7);
  for (int i = 0; i < 20'000; ++i) {
    std::string digits = std::to_string(random() >> (random() % 64));
    std::string n = (random() % 2 ? "-" : "") + digits;
    numbers.push_back(n);
    size_t point = random() % (digits.size() + 1);
    if (point > 0 && point < digits.size())
      numbers.push_back(n.substr(0, n.size() - digits.size() + point) + "." + digits.substr(point));
  }
  for (const std::string& n : numbers) {
    Workspace w;
    std::string failed = failure(R"({"tier":)" + n + R"(,"canvas":{"x":)" + n + "}}", w);
    int64_t integer = 0;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), integer);
    bool isInteger = ec == std::errc() && end == n.data() + n.size();
    if (isInteger) {
      ASSERT_EQ(failed, "") << n;
      EXPECT_EQ(w.Tier, integer) << n;
    } else {
      EXPECT_EQ(failed.rfind("cannot unmarshal number", 0), 0u) << n << ": " << failed;
    }
    double d = 0;
    std::from_chars(n.data(), n.data() + n.size(), d);
    ASSERT_TRUE(w.Canvas) << n;
    EXPECT_EQ(std::signbit(w.Canvas->X), std::signbit(d)) << n;
    EXPECT_EQ(w.Canvas->X, d) << n;
  }
}

// `json` with a blank after every brace, comma and colon outside its strings.
std::string spaced(std::string_view json) {
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    out += c;
    if (inString) {
      if (c == '\\' && i + 1 < json.size()) out += json[++i];
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == ',' || c == ':') {
      out += ' ';
    }
  }
  return out;
}

TEST(DecodeWorkspace, CompactRecordsReadAsSpacedOnesRead) {
  // Records written without blanks, members in order, take a quicker way; with
  // blanks they take the general one. Both must give the same record and fault.
  const std::vector<std::string> records = {
      R"({"id":"ws-1","name":"a","status":"running","role":"r","parent_id":"ws-0","runtime":"x",)"
      R"("workspace_dir":"/srv/a","created_at":"2026-01-02T03:04:05Z","tier":2,"canvas":{"x":12.5,"y":-80.25}})",
      R"({"id":"","name":"","tier":0,"canvas":{}})",
      R"({"tier":-0,"canvas":{"x":-0,"y":0.000}})",
      R"({"tier":123456789012345678,"canvas":{"x":1e2,"y":1234567890123456}})",
      R"({"tier":1e2})",
      R"({"tier":1.5})",
      R"({"tier":01})",
      R"({"tier":1x})",
      R"({"tier":-})",
      R"({"id":"a\"b","name":"\u00e9","status":"<&>","role":"caf)"
      "\xC3\xA9"
      R"("})",
      R"({"name":"b","id":"a"})",
      R"({"id":"a","extra":[1,{"x":2}],"name":"b"})",
      R"({"id":"a","id":"b"})",
      R"({"ID":"a","Name":"b"})",
      R"({"id":null,"tier":null,"canvas":null})",
      R"({"id":5,"tier":"3","canvas":[1]})",
      R"({"canvas":{"x":1,"z":2,"y":3}})",
      R"({"canvas":{"y":3,"x":1}})",
      R"({"id":"a",})",
      R"({"id":"a"})",
      R"({})",
      R"({"id":"a")",
      R"({"id":"a)",
  };
  for (const std::string& record : records) {
    for (const std::string& form : {record, "[" + record + "," + record + "]"}) {
      Workspace compact, general;
      List<Workspace> compactList, generalList;
      const bool list = form[0] == '[';
      std::string compactFault = list ? failure(form, compactList) : failure(form, compact);
      std::string generalFault = list ? failure(spaced(form), generalList) : failure(spaced(form), general);
      EXPECT_EQ(compactFault, generalFault) << form;
      auto json = [](const auto& v) {
        return text::jsonText([&](text::JsonWriter& w) { encode(w, v); }).value();
      };
      EXPECT_EQ(list ? json(compactList) : json(compact), list ? json(generalList) : json(general)) << form;
    }
  }
}

TEST(ListReader, PassesOnTheTextOfRecordsThatEncodeAsTheyCame) {
  // A sink that writes JSON gets an element's text from the body exactly when
  // encoding the element would write the same; LateSink checks that it does.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"id":"ws-1","name":"a","status":"running","role":"r","parent_id":"ws-0","runtime":"x",)"
       R"("workspace_dir":"/srv/a","created_at":"2026-01-02T03:04:05Z","tier":2,"canvas":{"x":12.5,"y":-80.25}})",
       true},
      {R"({"id":"a","name":"b","status":"c"})", true},
      {R"({"id":"","name":"","status":""})", true},
      {R"({"id":"a","name":"b","status":"c","tier":-7,"canvas":{"x":0.001,"y":100}})", true},
      {R"({"id":"a","name":"b"})", false},                         // status is always written
      {R"({"id":"a","name":"b","status":"c","role":""})", false},  // an empty role is left out
      {R"({"id":"a","name":"b","status":"c","tier":0})", false},
      {R"({"id":"a","name":"b","status":"c","tier":-0})", false},
      {R"({"id":"a","name":"b","status":"c","canvas":{"x":1.50,"y":0}})", false},
      {R"({"id":"a","name":"b","status":"c","canvas":{"x":1e2,"y":0}})", false},
      {R"({"id":"a","name":"b","status":"c","canvas":{"x":1}})", false},
      {R"({"id":"a","name":"b","status":"c","canvas":{}})", false},
      {R"({"id":"a<b","name":"b","status":"c"})", false},
      {R"({"id":"caf\u00e9","name":"b","status":"c"})", false},
      {R"({"id":"a","name":"b","status":"c","extra":1})", false},
      {R"({"name":"b","id":"a","status":"c"})", false},
      {R"({"id":"a", "name":"b","status":"c"})", false},
  };
  for (const auto& [record, passed] : cases) {
    const std::string body = "[" + record + ",null," + record + "]";
    size_t passedOn = 0;
    EXPECT_EQ(readArriving(body, body.size() + 1, Route::sunk, nullptr, &passedOn), readWhole(body))
        << record;
    EXPECT_EQ(passedOn, passed ? 2u : 0u) << record;
  }
}

TEST(DecodeWorkspace, FillsEveryField) {
  Workspace w;
  ASSERT_EQ(failure(R"({"id":"ws-1","name":"Alpha","status":"running","role":"researcher",
      "parent_id":"ws-0","runtime":"claude-code","workspace_dir":"/srv/a","created_at":"2026-01-02T03:04:05Z",
      "tier":-3,"canvas":{"x":1.5,"y":-2e2}})",
                    w),
            "");
  EXPECT_EQ(w.ID, "ws-1");
  EXPECT_EQ(w.Name, "Alpha");
  EXPECT_EQ(w.Status, "running");
  EXPECT_EQ(w.Role, "researcher");
  EXPECT_EQ(w.ParentID, "ws-0");
  EXPECT_EQ(w.Runtime, "claude-code");
  EXPECT_EQ(w.WorkspaceDir, "/srv/a");
  EXPECT_EQ(w.CreatedAt, "2026-01-02T03:04:05Z");
  EXPECT_EQ(w.Tier, -3);
  ASSERT_TRUE(w.Canvas);
  EXPECT_EQ(w.Canvas->X, 1.5);
  EXPECT_EQ(w.Canvas->Y, -200);
}

TEST(DecodeWorkspace, MatchesMemberNames) {
  Workspace w;
  // Exact names, then any letter case, Unicode folding included (U+017F is a long
  // s, U+212A the Kelvin sign); escapes in names are decoded before matching.
  ASSERT_EQ(failure(R"({"ID":"a","Name":"b","STATUS":"c","\u017Ftatus":"d","wor\u212Aspace_dir":"e",
      "r\u006fle":"f","Tier":4,"CANVAS":{"X":1}})",
                    w),
            "");
  EXPECT_EQ(w.ID, "a");
  EXPECT_EQ(w.Name, "b");
  EXPECT_EQ(w.Status, "d");
  EXPECT_EQ(w.WorkspaceDir, "e");
  EXPECT_EQ(w.Role, "f");
  EXPECT_EQ(w.Tier, 4);
  ASSERT_TRUE(w.Canvas);
  EXPECT_EQ(w.Canvas->X, 1);
  // Names that only look alike do not match.
  ASSERT_EQ(failure(R"({"i d":"a","id ":"b","idx":"c","parentid":"d"})", w), "");
  EXPECT_EQ(w.ID, "");
  EXPECT_EQ(w.ParentID, "");
}

TEST(DecodeWorkspace, LaterMemberWinsAndNullEmpties) {
  Workspace w;
  ASSERT_EQ(failure(R"({"id":"a","id":"b","name":"n","NAME":null,"tier":3,"tier":null,
      "canvas":{"x":1,"y":2},"canvas":{"y":5},"role":"r"})",
                    w),
            "");
  EXPECT_EQ(w.ID, "b");
  EXPECT_EQ(w.Name, "");
  EXPECT_EQ(w.Tier, 0);
  ASSERT_TRUE(w.Canvas);
  EXPECT_EQ(w.Canvas->X, 0);
  EXPECT_EQ(w.Canvas->Y, 5);
  EXPECT_EQ(w.Role, "r");

  ASSERT_EQ(failure(R"({"canvas":{"x":1},"canvas":null})", w), "");
  EXPECT_FALSE(w.Canvas);
  ASSERT_EQ(failure(R"({"canvas":{}})", w), "");
  ASSERT_TRUE(w.Canvas);
  EXPECT_EQ(w.Canvas->X, 0);
}

TEST(DecodeWorkspace, NullAndRejectedRoots) {
  Workspace w;
  w.ID = "left over";
  EXPECT_EQ(failure("null", w), "");
  EXPECT_EQ(w.ID, "");
  EXPECT_EQ(failure("[]", w), "cannot unmarshal array into value of type Workspace");
  EXPECT_EQ(failure("3", w), "cannot unmarshal number into value of type Workspace");
  EXPECT_EQ(failure("{} {}", w), "invalid character '{' after top-level value");
  EXPECT_EQ(failure("{", w), "unexpected end of JSON input");
}

TEST(DecodeWorkspace, IgnoresUnknownMembersOfAnyShape) {
  Workspace w;
  std::string deep = std::string(5000, '[') + std::string(5000, ']');
  std::string body = R"({"big":123456789012345678901234567890,"neg":-1e999,"deep":)" + deep +
                     R"(,"obj":{"a":[{"b":null,"c":"\ud800"}]},"t":true,"f":false,"id":"kept"})";
  EXPECT_EQ(failure(body, w), "");
  EXPECT_EQ(w.ID, "kept");
  // A number beyond 64 bits where a number is read as such is still a mismatch.
  EXPECT_EQ(failure(R"({"tier":123456789012345678901234567890})", w),
            "cannot unmarshal number 123456789012345678901234567890 into field Workspace.tier of type int64");
  EXPECT_EQ(failure(R"({"canvas":{"x":123456789012345678901234567890}})", w), "");
  EXPECT_EQ(w.Canvas->X, 1.2345678901234568e29);
  // Too small for a double reads as zero; only too large is a mismatch, however
  // the digits and the exponent share the order of magnitude.
  std::string tiny = "-0." + std::string(400, '0') + "1";
  ASSERT_EQ(failure(R"({"canvas":{"x":1e-400,"y":)" + tiny + "}}", w), "");
  EXPECT_EQ(w.Canvas->X, 0);
  EXPECT_EQ(w.Canvas->Y, 0);
  EXPECT_TRUE(std::signbit(w.Canvas->Y));
  // A number that long is named by its first bytes.
  std::string huge = "1" + std::string(320, '0') + "e-10";
  EXPECT_EQ(failure(R"({"canvas":{"x":)" + huge + "}}", w),
            "cannot unmarshal number 1" + std::string(63, '0') +
                "… [261 more bytes] into field Workspace.canvas.x of type float64");
}

TEST(DecodeWorkspace, RepairsInvalidText) {
  Workspace w;
  // Escapes decoded; a lone surrogate, high or low, becomes U+FFFD; a pair is one
  // character; invalid UTF-8 bytes become U+FFFD each.
  ASSERT_EQ(
      failure(R"({"id":"a\"\\\/\b\f\n\r\t\u00e9\u0000z","name":"\ud800x\udc00\ud83d\ude00\ud800\u0041"})", w),
      "");
  EXPECT_EQ(w.ID, std::string("a\"\\/\b\f\n\r\t\xC3\xA9", 11) + std::string(1, '\0') + "z");
  EXPECT_EQ(w.Name,
            "\xEF\xBF\xBDx\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD"
            "A");

  ASSERT_EQ(failure("{\"id\":\"a\xFF"
                    "b\xE2\x82\",\"name\":\"\xED\xA0\x80\",\"status\":\"ok\xC3\xA9\"}",
                    w),
            "");
  EXPECT_EQ(w.ID,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(w.Name, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(w.Status, "ok\xC3\xA9");
  // Outside a string an invalid byte is still a fault, told as the byte itself.
  EXPECT_EQ(failure("\xFF", w), "invalid character '\\xff' looking for beginning of value");
}

TEST(DecodeAgent, FillsFieldsAndRejectsWrongKinds) {
  List<Agent> agents;
  ASSERT_EQ(failure(R"([{"id":"ag-1","name":"scout","workspace_id":"ws-1","status":"idle","model":"m",
      "runtime":"deepagents","created_at":"t","tier":2}])",
                    agents),
            "");
  ASSERT_EQ(agents.items.size(), 1u);
  const Agent& a = agents.items[0];
  EXPECT_EQ(a.ID, "ag-1");
  EXPECT_EQ(a.Name, "scout");
  EXPECT_EQ(a.WorkspaceID, "ws-1");
  EXPECT_EQ(a.Status, "idle");
  EXPECT_EQ(a.Model, "m");
  EXPECT_EQ(a.Runtime, "deepagents");
  EXPECT_EQ(a.CreatedAt, "t");
  EXPECT_EQ(failure("{}", agents), "cannot unmarshal object into value of type []Agent");

  Agent one;
  EXPECT_EQ(failure(R"({"workspace_id":1})", one),
            "cannot unmarshal number into field Agent.workspace_id of type string");
}

TEST(DecodeHealth, FillsFields) {
  PlatformHealth h;
  ASSERT_EQ(failure(R"({"status":"ok","version":"1.2","uptime":"3h","database":"ok","extra":{}})", h), "");
  EXPECT_EQ(h.Status, "ok");
  EXPECT_EQ(h.Version, "1.2");
  EXPECT_EQ(h.Uptime, "3h");
  EXPECT_EQ(h.Database, "ok");
  EXPECT_EQ(failure(R"({"status":200})", h),
            "cannot unmarshal number into field PlatformHealth.status of type string");
}

TEST(DecodeDelegations, CountsElementsCheckedButNotInterpreted) {
  DelegationCount n;
  ASSERT_EQ(failure(R"([{"id":1,"big":123456789012345678901234567890,"nested":[[{}]]}, null ,{}])", n), "");
  EXPECT_EQ(n.count, 3);
  EXPECT_EQ(failure(" [ ] ", n), "");
  EXPECT_EQ(n.count, 0);
  n.count = 7;
  EXPECT_EQ(failure("null", n), "");
  EXPECT_EQ(n.count, 0);
  EXPECT_EQ(failure(R"([{},"x"])", n), "cannot unmarshal string into value of type Delegation");
  EXPECT_EQ(failure(R"([{"a":[1,]}])", n), "invalid character ']' looking for beginning of value");
  EXPECT_EQ(failure(R"({})", n), "cannot unmarshal object into value of type []Delegation");
}

// The fault of `body` as a plain scan of the whole text finds it, if any.
std::optional<std::string> scanFault(std::string_view body) {
  auto space = [&](size_t& pos) {
    while (pos < body.size() && std::string_view(" \t\r\n").find(body[pos]) != std::string_view::npos) ++pos;
  };
  size_t pos = 0;
  space(pos);
  std::string fault;
  if (!json::scanValue(body, pos, &fault)) return fault;
  space(pos);
  if (pos < body.size()) return json::faultAt(body.substr(pos), "after top-level value");
  return std::nullopt;
}

template <class T>
void expectSameVerdict(const std::string& body) {
  T out;
  std::string got = failure(body, out);
  if (std::optional<std::string> fault = scanFault(body)) {
    EXPECT_EQ(got, *fault) << "body: " << body;
  } else if (!got.empty()) {
    EXPECT_EQ(got.rfind("cannot unmarshal ", 0), 0u) << got << "\nbody: " << body;
  }
}

TEST(DecodeAnyBody, FaultsMatchAPlainScanOfTheWholeText) {
  // Valid bodies broken at random: whatever the damage, the decoder names the
  // same first fault as a scan of the whole text, or accepts the body (perhaps
  // with a mismatch) exactly when the scan finds none.
  const std::string seeds[] = {
      R"([{"id":"ws-1","name":"a\"b\u00e9","status":"running","role":"r","parent_id":"ws-0","runtime":"x",)"
      R"("workspace_dir":"/d","created_at":"t","tier":-2,"canvas":{"x":1.5e3,"y":-0.25},"extra":[1,{"k":null}]},)"
      R"( null , {"ID":"ws-2","Tier":0,"canvas":{}}])",
      R"({"id":"ws-9","name":"caf\u00e9 \ud83d\ude00","tier":7,"deep":[[[{"a":[true,false,"s"]}]]],"canvas":null})",
      R"([{"delegation_id":"d-1","nested":{"a":[1,2,{"b":"c"}]}},null,{}])",
  };
  const std::string alphabet = "{}[]:,\"\\ 0123456789.eE+-tfnulrsa\x01\xFF\xC3";
  std::mt19937 rng(20261220);
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 1500; ++round) {
      std::string body = seed;
      int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits && !body.empty(); ++e) {
        size_t at = rng() % body.size();
        char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 4) {
          case 0: body.erase(at, 1); break;
          case 1: body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), c); break;
          case 2: body[at] = c; break;
          default: body.resize(at); break;
        }
      }
      expectSameVerdict<List<Workspace>>(body);
      expectSameVerdict<Workspace>(body);
      expectSameVerdict<DelegationCount>(body);
    }
  }
}

TEST(DecodeTextRecord, FillsNamedFields) {
  std::string id = "stale", status;
  const TextField fields[] = {{"delegation_id", &id}, {"status", &status}};
  ASSERT_FALSE(decodeTextRecord(R"({"Delegation_ID":"del-1","status":"queued","x":1})", fields).failed());
  EXPECT_EQ(id, "del-1");
  EXPECT_EQ(status, "queued");

  ASSERT_FALSE(decodeTextRecord("null", fields).failed());
  EXPECT_EQ(id, "");
  ASSERT_FALSE(decodeTextRecord("{}", fields).failed());

  std::string result, error;
  const TextField answer[] = {{"result", &result}, {"error", &error}};
  Status s = decodeTextRecord(R"({"result":5})", answer, "a2aResp");
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->message(), "cannot unmarshal number into field a2aResp.result of type string");
  s = decodeTextRecord("", answer);
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->message(), "unexpected end of JSON input");
  s = decodeTextRecord("[]", answer);
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s->message(), "cannot unmarshal array into value of type response");
}

}  // namespace
}  // namespace tarn::client
