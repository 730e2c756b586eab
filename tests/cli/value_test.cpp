/*
 * Pins down how option text becomes typed values and how refusals are worded. The bool and integer
 * parsers are called directly first, then through setOption, whose message puts the option's name
 * and the quoted text before the parser's own reason. Options write through pointers to locals, so
 * the tests read those locals and `changed` to see what a call did. Order matters only inside a
 * test, where a later check relies on the value an earlier call left.
 */
#include "cli/value.h"

#include <gtest/gtest.h>

namespace tarn::cli {
namespace {

TEST(ParseBool, AcceptsTheSixSpellingsOfEachValueAndNothingElse) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    Result<bool> r = parseBool(t);
    ASSERT_TRUE(r.ok()) << t;
    EXPECT_TRUE(*r) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    Result<bool> r = parseBool(f);
    ASSERT_TRUE(r.ok()) << f;
    EXPECT_FALSE(*r) << f;
  }
  // Near misses: mixed case, a leading blank and a number other than 0 or 1 must fail, not fall
  // back to false.
  for (const char* bad : {"", "yes", "tRUE", "2", " true", "on"}) {
    EXPECT_FALSE(parseBool(bad).ok()) << bad;
  }
  EXPECT_EQ(parseBool("maybe").error().message(), R"(strconv.ParseBool: parsing "maybe": invalid syntax)");
}

// A leading 0 alone means octal, so "017" is 1*8 + 7 = 15. An underscore may stand between digits
// or right after a base prefix, as in "0x_ff".
TEST(ParseInt, ReadsIntegerLiterals) {
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"0O17", 15},
      {"017", 15},
      {"0b101", 5},
      {"0B101", 5},
      {"1_000_000", 1000000},
      {"0x_ff", 255},
      {"0_7", 7},
      {"-0b1", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
  };
  for (const Case& c : cases) {
    Result<int64_t> r = parseInt(c.text);
    // Stops the test before `*r` is read from a failed result; the message is evaluated only on
    // failure.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(ParseInt, RejectsOtherTextWithTheConversionReason) {
  // Named strings, because each row below keeps a reference to one of them.
  const std::string syntax = "invalid syntax", range = "value out of range";
  struct Case {
    const char* text;
    const std::string& why;
  } cases[] = {
      {"", syntax},
      {"-", syntax},
      {"1.5", syntax},
      {"2e3", syntax},
      {" 1", syntax},
      {"08", syntax},
      {"0x", syntax},
      {"0b2", syntax},
      {"1__0", syntax},
      {"_1", syntax},
      {"1_", syntax},
      {"0x_", syntax},
      {"--1", syntax},
      {"ten", syntax},
      {"9223372036854775808", range},
      {"-9223372036854775809", range},
      {"0x8000000000000000", range},
      {"99999999999999999999", range},
      // A bad digit after a number that still fits 64 unsigned bits is a syntax error.
      {"18446744073709551615x", syntax},
  };
  for (const Case& c : cases) {
    Result<int64_t> r = parseInt(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), "strconv.ParseInt: parsing \"" + std::string(c.text) + "\": " + c.why);
  }
}

TEST(SetOption, NamesTheOptionInItsShortAndLongFormsAndQuotesTheValue) {
  bool flag = false;
  int64_t number = 0;
  Option verbose{"verbose", 'v', "", &flag, "false"};
  // A short name of 0 means none, so the message names only "--size".
  Option size{"size", 0, "", &number, "0"};
  EXPECT_EQ(
      setOption(verbose, "no")->message(),
      R"(invalid argument "no" for "-v, --verbose" flag: strconv.ParseBool: parsing "no": invalid syntax)");
  EXPECT_FALSE(verbose.changed);
  EXPECT_EQ(setOption(size, "a\"b")->message(),
            R"(invalid argument "a\"b" for "--size" flag: strconv.ParseInt: parsing "a\"b": invalid syntax)");
  // The sign comes before the base prefix: -0x10 is -(1*16) = -16.
  EXPECT_FALSE(setOption(size, "-0x10").failed());
  EXPECT_EQ(number, -16);
  EXPECT_TRUE(size.changed);
}

TEST(SetOption, DurationsAreReadAsWrittenAndANegativeOneIsRefused) {
  Command cmd;
  std::chrono::milliseconds wait{};
  Option& timeout = cmd.durationOption("timeout", 0, &wait, std::chrono::minutes(5), "Give up after");
  // The default is stored when the option is declared, before any setOption call.
  EXPECT_EQ(wait, std::chrono::minutes(5));
  EXPECT_EQ(timeout.defaultText, "5m0s");
  EXPECT_EQ(typeName(timeout), "duration");
  EXPECT_FALSE(defaultIsZero(timeout));

  EXPECT_FALSE(setOption(timeout, "1h30m").failed());
  EXPECT_EQ(wait, std::chrono::minutes(90));
  EXPECT_EQ(setOption(timeout, "-5s")->message(),
            R"(invalid argument "-5s" for "--timeout" flag: a duration cannot be negative)");
  EXPECT_EQ(
      setOption(timeout, "5")->message(),
      R"(invalid argument "5" for "--timeout" flag: a number without a unit; units are ms, s, m and h)");
  EXPECT_EQ(wait, std::chrono::minutes(90));  // a refused value leaves the last one
}

}  // namespace
}  // namespace tarn::cli
