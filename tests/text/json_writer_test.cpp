/*
 * Pins down the exact bytes the JSON writer produces: string escapes, number forms, separators,
 * and the size of the pieces handed to a sink. Small helpers turn one value into text, while the
 * longer tests drive a writer call by call, end with finish and then look at the sink. The writer
 * also serves as the reference for the predicates that tell whether existing text equals what it
 * would write. Sinks that record pieces or refuse them show how output is split and how a failure
 * comes back, and the last tests cover printJSON and the choice of output format.
 */
#include "text/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "text/output.h"

namespace tarn::text {
namespace {

using Case = std::pair<std::string, std::string>;  // input, expected

// The result includes the surrounding quotes, so an empty value gives two characters.
std::string jsonString(std::string_view value) {
  return jsonText([&](JsonWriter& w) { w.string(value); }).value();
}

// U+2028 and U+2029 are escaped, while U+2027 and U+202A, which share their first two UTF-8 bytes
// (E2 80), stay as they are: the third byte must decide. A genuine U+FFFD also stays, unlike the
// escape written for invalid bytes.
TEST(JsonString, Escapes) {
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"héllo 日本語 \U0001F600 \uFFFD \u2027\u202a", "\"héllo 日本語 \U0001F600 \uFFFD \u2027\u202a\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(jsonString(in), want) << want;
}

// Each invalid byte gets an escape of its own: E2 82 before "z" is a sequence cut short and gives
// two, not one. ED A0 80 would encode a surrogate, C0 AF is an overlong form and F4 90 80 80 lies
// beyond U+10FFFF, so none of their bytes is accepted.
TEST(JsonString, InvalidBytesBecomeReplacementEscapes) {
  const std::vector<Case> cases = {
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},
      {"\xe2\x82z", R"("\ufffd\ufffdz")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xc0\xaf<", R"("\ufffd\ufffd\u003c")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\x80\xc3\xa9", "\"\\ufffd\xc3\xa9\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(jsonString(in), want) << want;
}

// Long texts are scanned several bytes at a time: every character that needs an
// escape must be found wherever it falls in such a text.
TEST(JsonString, EscapesAtEveryOffsetOfALongText) {
  const std::vector<Case> specials = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"<", R"(\u003c)"},
      {">", R"(\u003e)"},
      {"&", R"(\u0026)"},
      {"\n", R"(\n)"},
      {"\x1f", R"(\u001f)"},
      {"\u2028", R"(\u2028)"},
      {"\xff", R"(\ufffd)"},
      {"é", "é"},
      {"'", "'"},
      {"=", "="},
  };
  for (const auto& [special, escaped] : specials) {
    // The filler is 17 bytes in total, so a one-byte special makes an 18-byte text and visits each
    // place in it. The three-byte U+2028 straddles byte 16 at positions 14 and 15. The last three
    // specials need no escape and catch a scan that reports too much.
    for (size_t pos = 0; pos < 18; ++pos) {
      const std::string before(pos, 'a'), after(17 - pos, 'b');
      EXPECT_EQ(jsonString(before + special + after), '"' + before + escaped + after + '"')
          << escaped << " at " << pos;
    }
  }
}

// Text read from elsewhere is copied instead of written when it is exactly what
// the writer writes: the predicates must agree with the writer itself.
TEST(WritesAs, AgreesWithTheWriter) {
  // Plain ASCII text with a markup byte at every offset of one and two chunks.
  for (size_t length = 0; length < 40; ++length) {
    // `at` equal to `length` leaves the text unmarked, which also covers the empty text.
    for (size_t at = 0; at <= length; ++at) {
      for (char c : {'<', '>', '&', 'a', '\'', '=', '~'}) {
        std::string text(length, 'x');
        if (at < length) text[at] = c;
        std::string padded = text + std::string(16, '<');  // what a scan may read past it
        // The view ends before the '<' padding, so a predicate that let those bytes count would
        // wrongly refuse plain text.
        const bool asItIs = writesPlainAsItIs(std::string_view(padded.data(), text.size()));
        EXPECT_EQ(asItIs, jsonString(text) == '"' + text + '"') << text;
      }
    }
  }
  // Many entries have the right value in another spelling: "0.50" is written 0.5, "1e2" is written
  // 100 and "0.0000001" is written 1e-7. "9007199254740993" changes in value too, since stod
  // rounds it to 9007199254740992.
  std::vector<std::string> numbers = {"0",
                                      "-0",
                                      "1",
                                      "-1",
                                      "0.5",
                                      "0.50",
                                      "1.5",
                                      "12.5",
                                      "1e2",
                                      "100",
                                      "1E2",
                                      "0.001",
                                      "1e-7",
                                      "0.0000001",
                                      "1e21",
                                      "123456789012345",
                                      "4398046511104",
                                      "4398046511104.5",
                                      "3.14159",
                                      "-80.25",
                                      "9007199254740993",
                                      "1.7976931348623157e308"};
  for (const std::string& n : numbers) {
    const double d = std::stod(n);
    const std::string written = jsonText([&](JsonWriter& w) { w.number(d); }).value();
    EXPECT_EQ(writesAs(d, n), written == n) << n << " written as " << written;
    // The writer's own text must be accepted as well, so a predicate that refuses everything
    // cannot pass.
    EXPECT_TRUE(writesAs(d, written)) << n;
  }
  for (int64_t i : {int64_t{0}, int64_t{-1}, int64_t{42}, std::numeric_limits<int64_t>::min()}) {
    const std::string written = jsonText([&](JsonWriter& w) { w.integer(i); }).value();
    EXPECT_TRUE(writesAs(i, written)) << written;
    // The added digit turns 42 into "420", and makes of the smallest int64 a number that no longer
    // fits the type.
    EXPECT_FALSE(writesAs(i, written + "0")) << written;
  }
  // Equal in value is not enough: the writer puts no sign on an integer zero and no zero in front
  // of 7.
  EXPECT_FALSE(writesAs(int64_t{0}, "-0"));
  EXPECT_FALSE(writesAs(int64_t{7}, "07"));
}

TEST(JsonWriter, NestingAndSeparators) {
  StringSink sink;
  JsonWriter w(sink);
  w.beginObject();
  w.key("id");
  w.string("ws-1");
  w.key("tier");
  // Spelled as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
  // even with a minus sign before it.
  w.integer(-9223372036854775807 - 1);
  w.key("x");
  w.number(0.5);
  w.key("tags");
  w.beginArray();
  w.string("a");
  w.beginArray();
  w.endArray();
  w.beginObject();
  w.endObject();
  w.null();
  w.boolean(true);
  w.boolean(false);
  w.endArray();
  w.key("raw");
  // The raw text goes in unchanged, yet it counts as a value: the next key still gets its comma.
  w.raw(R"({"k":[1,2]})");
  w.key("<k>");
  w.number(1e21);
  w.endObject();
  ASSERT_FALSE(w.finish().failed());
  EXPECT_EQ(sink.data,
            R"({"id":"ws-1","tier":-9223372036854775808,"x":0.5,"tags":["a",[],{},null,true,false],)"
            R"("raw":{"k":[1,2]},"\u003ck\u003e":1e+21})");
}

// The same key object is used both first in an object and after another member, so the comma has
// to be decided at each use. `id` opens the outer object without one, follows `x` with one inside,
// and the `x` after the inner object gets one again. The template argument is the key's length, 2
// for "id".
TEST(JsonWriter, EncodedKeysTakeTheirCommaOnlyAfterAMember) {
  static constexpr EncodedKey<2> id("id");
  static constexpr EncodedKey<1> x("x");
  StringSink sink;
  JsonWriter w(sink);
  w.beginArray();
  w.beginObject();
  w.key(id);
  w.beginObject();
  w.key(x);
  w.integer(1);
  w.key(id);
  w.null();
  w.endObject();
  w.key(x);
  w.string("a");
  w.endObject();
  w.beginObject();
  w.key(x);
  w.beginArray();
  w.endArray();
  w.endObject();
  w.endArray();
  ASSERT_FALSE(w.finish().failed());
  EXPECT_EQ(sink.data, R"([{"id":{"x":1,"id":null},"x":"a"},{"x":[]}])");
}

TEST(JsonWriter, TopLevelScalarsAndArrays) {
  StringSink sink;
  JsonWriter w(sink);
  w.beginArray();
  for (int i = 0; i < 3; ++i) w.integer(i);
  w.endArray();
  ASSERT_FALSE(w.finish().failed());
  EXPECT_EQ(sink.data, "[0,1,2]");
}

// Records each piece it is handed.
struct PieceSink : Sink {
  // Copies the bytes, since the view need not outlive the call, and keeps the boundaries between
  // writes visible.
  Status write(std::string_view bytes) override {
    pieces.emplace_back(bytes);
    return {};
  }
  std::vector<std::string> pieces;
};

// The array is 515,001 bytes: 5000 strings of 102 with their quotes, 4999 commas and two brackets.
// Four pieces of 128 KiB could hold that, so expecting more than four demands pieces below the
// limit.
TEST(JsonWriter, LargeOutputGoesOutInPieces) {
  PieceSink sink;
  JsonWriter w(sink);
  std::string expected = "[";
  const std::string item(100, 'x');
  w.beginArray();
  for (int i = 0; i < 5000; ++i) {
    w.string(item);
    if (i > 0) expected += ',';
    expected += '"' + item + '"';
  }
  w.endArray();
  expected += ']';
  ASSERT_FALSE(w.finish().failed());
  std::string joined;
  for (const auto& piece : sink.pieces) {
    EXPECT_LE(piece.size(), 128u * 1024);
    joined += piece;
  }
  EXPECT_GT(sink.pieces.size(), 4u);
  EXPECT_EQ(joined, expected);
}

// No strings here, so the numbers alone must cause output to be handed on before the end.
TEST(JsonWriter, ScalarsAloneAlsoGoOutInPieces) {
  PieceSink sink;
  JsonWriter w(sink);
  w.beginArray();
  for (int i = 0; i < 50000; ++i) w.integer(1000000 + i);
  w.endArray();
  ASSERT_FALSE(w.finish().failed());
  EXPECT_GT(sink.pieces.size(), 4u);
  size_t total = 0;
  for (const auto& piece : sink.pieces) {
    EXPECT_LE(piece.size(), 128u * 1024);
    total += piece.size();
  }
  // Two brackets, and 50000 numbers of seven digits with a comma each, less the comma the first
  // one lacks: 400,001 bytes.
  EXPECT_EQ(total, 2 + 50000 * 8 - 1);
}

struct FailingSink : Sink {
  Status write(std::string_view) override {
    ++writes;
    return Error("write /dev/stdout: broken pipe");
  }
  int writes = 0;
};

// The text would be 206,001 bytes, more than one piece of 128 KiB, so the first failure comes
// while values are still being added. The later calls and finish must leave the sink alone, and
// finish must still return that failure.
TEST(JsonWriter, ReportsTheFirstWriteFailureAndStopsWriting) {
  FailingSink sink;
  JsonWriter w(sink);
  w.beginArray();
  for (int i = 0; i < 2000; ++i) w.string(std::string(100, 'y'));
  w.endArray();
  Status failed = w.finish();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "write /dev/stdout: broken pipe");
  EXPECT_EQ(sink.writes, 1);
}

// The bad number does not stop the caller: the array is closed as usual, and the failure shows
// when finish is called.
TEST(JsonWriter, NonFiniteNumberIsAnEncodingFailure) {
  StringSink sink;
  JsonWriter w(sink);
  w.beginArray();
  w.number(std::nan(""));
  w.endArray();
  Status failed = w.finish();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "json: unsupported value: NaN");
}

TEST(PrintJSON, WritesOneValueAndANewline) {
  StringSink sink;
  Status failed = printJSON(sink, [](JsonWriter& w) {
    w.beginObject();
    w.key("name");
    w.string("a<b");
    w.endObject();
  });
  ASSERT_FALSE(failed.failed());
  EXPECT_EQ(sink.data, "{\"name\":\"a\\u003cb\"}\n");
}

TEST(PrintJSON, ReturnsTheWriteFailure) {
  FailingSink sink;
  Status failed = printJSON(sink, [](JsonWriter& w) { w.null(); });
  ASSERT_TRUE(failed.failed());
  // After the failure nothing more is tried, not even for the newline.
  EXPECT_EQ(sink.writes, 1);
}

// "yaml" selects JSON as well. The match is on the whole word, case and spaces included, and other
// words fall back to text instead of being an error.
TEST(OutputFormatOf, OnlyExactJsonOrYamlSelectJSON) {
  EXPECT_EQ(outputFormatOf("json"), OutputFormat::JSON);
  EXPECT_EQ(outputFormatOf("yaml"), OutputFormat::JSON);
  for (const char* other : {"table", "", "JSON", "Yaml", " json", "json ", "yml", "text"}) {
    EXPECT_EQ(outputFormatOf(other), OutputFormat::Text) << other;
  }
}

}  // namespace
}  // namespace tarn::text
