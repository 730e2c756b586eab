#include "text/json_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/padded_bytes.h"

namespace tarn::text::json {
namespace {

// `text` in memory of exactly its size, so that a scan that reads past the end
// is caught by the address sanitizer.
class Exact {
 public:
  explicit Exact(std::string_view text) : bytes_(new char[text.size()]), size_(text.size()) {
    text.copy(bytes_.get(), text.size());
  }
  const char* begin() const { return bytes_.get(); }
  const char* end() const { return bytes_.get() + size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

size_t offset(const char* p, const char* from) { return static_cast<size_t>(p - from); }

// The stop of readString over `contents` (what follows the opening quote) with
// either tail, after checking that both tails, and reading with and without an
// output, agree on it.
struct Read {
  StringStop stop;
  std::string text;
  size_t at = 0;
  size_t digits = 0;
};

Read read(std::string_view contents) {
  Exact exact(contents);
  PaddedBytes padded{std::string(contents)};
  Read r;
  r.stop = readString<Tail::exact>(exact.begin(), exact.end(), &r.text);
  r.at = offset(r.stop.at, exact.begin());
  if (r.stop.digits) r.digits = offset(r.stop.digits, exact.begin());

  std::string again;
  StringStop p = readString<Tail::padded>(padded.data(), padded.data() + padded.size(), &again);
  EXPECT_EQ(offset(p.at, padded.data()), r.at) << contents;
  EXPECT_EQ(p.fault, r.stop.fault) << contents;
  if (r.stop.fault == StringFault::none) {
    EXPECT_EQ(again, r.text) << contents;
  }
  StringStop checked = readString<Tail::exact>(exact.begin(), exact.end(), nullptr);
  EXPECT_EQ(checked.at, r.stop.at) << contents;
  EXPECT_EQ(checked.fault, r.stop.fault) << contents;
  return r;
}

TEST(ReadString, DecodesEscapesAndPairsSurrogates) {
  struct Case {
    std::string contents;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"(plain")", "plain"},
      {R"(")", ""},
      {R"(\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"(caf\u00e9 \u00E9")", "caf\xC3\xA9 \xC3\xA9"},
      {R"(\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      // A surrogate without its partner is U+FFFD; the escape after a lone high
      // one is read on its own.
      {R"(\ud83d")", "\xEF\xBF\xBD"},
      {R"(\ude00x")", "\xEF\xBF\xBDx"},
      {R"(\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"(\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(\ud83d\n")", "\xEF\xBF\xBD\n"},
      // Bytes that are not ASCII stay as they are, valid UTF-8 or not.
      {"\xC3\xA9\xFF\x80\"", "\xC3\xA9\xFF\x80"},
      // Runs longer than one load, with the quote at each place of one.
      {std::string(40, 'a') + "\"", std::string(40, 'a')},
      {std::string(16, 'b') + "\\n" + std::string(17, 'c') + "\"",
       std::string(16, 'b') + "\n" + std::string(17, 'c')},
  };
  for (const Case& c : cases) {
    Read r = read(c.contents + "after");
    EXPECT_EQ(r.stop.fault, StringFault::none) << c.contents;
    EXPECT_EQ(r.text, c.text) << c.contents;
    EXPECT_EQ(r.at, c.contents.size()) << c.contents;
  }
}

TEST(ReadString, NamesTheFaultAndWhereItLies) {
  struct Case {
    std::string contents;
    StringFault fault;
    size_t at;
    size_t digits = 0;
  };
  const std::vector<Case> cases = {
      {"abc", StringFault::end, 3},
      {"", StringFault::end, 0},
      {"ab\\", StringFault::end, 3},
      {std::string(20, 'a'), StringFault::end, 20},
      {"a\x01\"", StringFault::control, 1},
      {"a\n\"", StringFault::control, 1},
      {"\\x\"", StringFault::escape, 1},
      {"ab\\U0041\"", StringFault::escape, 3},
      // A \u escape: the first byte that is not a digit, or the end, and where
      // its digits begin.
      {"\\u12\"", StringFault::hexDigit, 4, 2},
      {"\\u12", StringFault::hexDigit, 4, 2},
      {"\\uG000\"", StringFault::hexDigit, 2, 2},
      {"\\ud83d\\u12G4\"", StringFault::hexDigit, 10, 8},
  };
  for (const Case& c : cases) {
    Read r = read(c.contents);
    EXPECT_EQ(r.stop.fault, c.fault) << c.contents;
    EXPECT_EQ(r.at, c.at) << c.contents;
    EXPECT_EQ(r.digits, c.digits) << c.contents;
  }
}

TEST(FindPlainEnd, StopsAtTheFirstByteAStringMustNotHoldAsItStands) {
  for (char special : {'"', '\\', '\x1f', '\0', '\x80', '\xff'}) {
    for (size_t k : {0, 1, 7, 8, 15, 16, 17, 31, 32, 39}) {
      std::string text(40, 'x');
      text[k] = special;
      Exact exact(text);
      PaddedBytes padded{text};
      EXPECT_EQ(offset(findPlainEnd<Tail::exact>(exact.begin(), exact.end()), exact.begin()), k);
      EXPECT_EQ(
          offset(findPlainEnd<Tail::padded>(padded.data(), padded.data() + padded.size()), padded.data()), k);
    }
  }
  // What lies in the padding after the end is never found.
  PaddedBytes padded{std::string("abc\"\"")};
  padded.truncate(3);
  EXPECT_EQ(findPlainEnd<Tail::padded>(padded.data(), padded.data() + 3), padded.data() + 3);
}

TEST(ScanNumber, FollowsTheGrammarAndNamesTheMissingDigit) {
  struct Case {
    std::string text;
    size_t at;
    NumberFault fault = NumberFault::none;
  };
  const std::vector<Case> cases = {
      {"0", 1},
      {"-12.5e+3,", 8},
      {"2E-7]", 4},
      {"123456789012345678901234567890", 30},
      {"01", 1},  // a leading zero ends the integer part
      {"-0.0", 4},
      {"-", 1, NumberFault::integer},
      {"-a", 1, NumberFault::integer},
      {"1.", 2, NumberFault::fraction},
      {"1.e5", 2, NumberFault::fraction},
      {"1e", 2, NumberFault::exponent},
      {"1e+", 3, NumberFault::exponent},
      {"1E-x", 3, NumberFault::exponent},
  };
  for (const Case& c : cases) {
    Exact exact(c.text);
    NumberStop n = scanNumber(exact.begin(), exact.end());
    EXPECT_EQ(offset(n.at, exact.begin()), c.at) << c.text;
    EXPECT_EQ(n.fault, c.fault) << c.text;
  }
}

TEST(MatchLiteral, StopsWhereTheWordEnds) {
  for (auto [text, at] :
       std::vector<std::pair<std::string, size_t>>{{"true", 4}, {"true,", 4}, {"tru", 3}, {"trUe", 2}}) {
    Exact exact(text);
    EXPECT_EQ(offset(matchLiteral(exact.begin(), exact.end(), "true"), exact.begin()), at) << text;
  }
}

}  // namespace
}  // namespace tarn::text::json
