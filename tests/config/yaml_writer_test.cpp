/*
 * Checks the YAML writer in two ways: against exact expected text for layout, key order, numbers
 * and quoting, and by reading the output back and comparing it with the mapping that went in. The
 * second way catches text that looks right but would return as another kind. Invalid UTF-8 must
 * give an error in place of output.
 */
#include "config/yaml_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/readers.h"

namespace tarn::config {
namespace {

// A failed write is reported here and yields an empty string, so the caller's comparison still
// runs and fails too instead of dereferencing an error.
std::string written(const Mapping& m) {
  Result<std::string> text = writeYAML(m);
  EXPECT_TRUE(text) << text.error().message();
  return text ? *text : "";
}

TEST(YamlWriter, LaysOutBlocksWithFourSpaceIndentation) {
  Mapping settings = {
      {"server", Mapping{{"port", Value(8080)}, {"tls", Mapping{{"on", true}}}}},
      {"list", List{"a", Value(1), Mapping{{"k", "v"}, {"name", Mapping{{"x", Value(2)}}}}, List{"p", "q"},
                    List{}, Mapping{}, Null{}}},
      {"empty_map", Mapping{}},
      {"empty_list", List{}},
      {"gone", Null{}},
  };
  // A null is dropped as a mapping value ("gone" has no line) but kept as a list item, where
  // leaving it out would shift the items after it. The key "on" is quoted so that it isn't read as
  // a boolean.
  EXPECT_EQ(written(settings),
            "empty_list: []\n"
            "empty_map: {}\n"
            "list:\n"
            "    - a\n"
            "    - 1\n"
            "    - k: v\n"
            "      name:\n"
            "          x: 2\n"
            "    - - p\n"
            "      - q\n"
            "    - []\n"
            "    - {}\n"
            "    - null\n"
            "server:\n"
            "    port: 8080\n"
            "    tls:\n"
            "        \"on\": true\n");
  Result<Mapping> back = readYAML(written(settings));
  ASSERT_TRUE(back) << back.error().message();
  // The writer left this null entry out, so it must go from the expected mapping before the two
  // can be equal.
  settings.erase("gone");
  EXPECT_EQ(*back, settings);

  EXPECT_EQ(written({}), "{}\n");
  // A mapping whose entries are all null is written like an empty one, since nothing is left to
  // print.
  EXPECT_EQ(written({{"only", Null{}}}), "{}\n");
}

TEST(YamlWriter, OrdersKeysNaturally) {
  // Digit runs compare as numbers, so item9 comes before item10. When the numbers are equal, as in
  // item9 and item09, the one without the leading zero goes first. Upper case sorts before lower
  // case, which puts Item1 ahead of b.
  EXPECT_EQ(written({{"item10", "b"}, {"item9", "a"}, {"Item1", "c"}, {"item09", "d"}, {"b", "e"}}),
            "Item1: c\nb: e\nitem9: a\nitem09: d\nitem10: b\n");
  EXPECT_TRUE(naturalLess("a2b", "a10a"));
  // Equal keys must compare false both ways, as a strict ordering requires; a sort or an ordered
  // map misbehaves otherwise.
  EXPECT_FALSE(naturalLess("a10", "a10"));
  EXPECT_TRUE(naturalLess("a", "a0"));
}

TEST(YamlWriter, WritesNumbersInTheirShortestForms) {
  const double inf = std::numeric_limits<double>::infinity();
  // Large and small magnitudes take an exponent, while 123456.0 and 1.0 lose their fraction
  // entirely. Infinity and NaN use YAML's dotted spellings.
  EXPECT_EQ(written({{"a", 1e6},
                     {"b", 1.5e-5},
                     {"c", 123456.0},
                     {"d", 0.5},
                     {"e", 1.0},
                     {"f", Value(-42)},
                     {"g", inf},
                     {"h", -inf},
                     {"i", std::numeric_limits<double>::quiet_NaN()},
                     {"j", false}}),
            "a: 1e+06\nb: 1.5e-05\nc: 123456\nd: 0.5\ne: 1\nf: -42\ng: .inf\nh: -.inf\ni: .nan\n"
            "j: false\n");
}

TEST(YamlWriter, QuotesTextOnlyWhereNeeded) {
  // Each pair holds a value and its exact written form. Double quotes go to text that would read
  // as another kind, such as 42 or yes, and to characters that need an escape. Single quotes go to
  // text that collides with YAML syntax, with an inner quote doubled. Text with line breaks
  // becomes a block, where "|-" says that no final newline belongs to the value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hello world", "hello world"},
      {"42", "\"42\""},
      {"true", "\"true\""},
      {"yes", "\"yes\""},
      {"No", "\"No\""},
      {"ON", "\"ON\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"", "\"\""},
      {"2001-12-14", "\"2001-12-14\""},
      {"1.5", "\"1.5\""},
      {"1_000", "\"1_000\""},
      {"a: b", "'a: b'"},
      {"it's: here", "'it''s: here'"},
      {"- item", "'- item'"},
      {"#hash", "'#hash'"},
      {"x #y", "'x #y'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"ends:", "'ends:'"},
      {"*ref", "'*ref'"},
      {"tab\there", "'tab\there'"},
      {"bell\a", "\"bell\\a\""},
      {"cr\r", "\"cr\\r\""},
      {"nel\u0085", "\"nel\\N\""},
      {"http://host:8080/path", "http://host:8080/path"},
      {"a,b[c]", "a,b[c]"},
      {"é ☃", "é ☃"},
      {"two\nlines", "|-\n    two\n    lines"},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(written({{"k", value}}), "k: " + want + "\n") << value;
  }
  // A key with a line break cannot use the block form, so it is double-quoted with the break
  // escaped.
  EXPECT_EQ(written({{"a: b", "1"}, {"multi\nline", "x"}}), "'a: b': \"1\"\n\"multi\\nline\": x\n");
}

// Every value the writer emits must come back from the reader with the same
// kind and text, wherever it stands: a top-level value, a key, a nested value,
// a list item and a value inside a list item's mapping.
TEST(YamlWriter, AwkwardValuesReadBackUnchanged) {
  // The list mixes words that resolve to other kinds, syntax characters, control characters and
  // unusual line breaks. The two 1500-character entries exceed the 1024 characters YAML allows an
  // implicit key, which matters because these texts also serve as keys below.
  const std::vector<std::string> texts = {
      "",
      " ",
      "  two",
      "~",
      "null",
      "Null",
      "true",
      "FALSE",
      "yes",
      "n",
      "off",
      "On",
      "42",
      "-0",
      "0x1F",
      "0o17",
      "1e3",
      ".5",
      "+.inf",
      ".NaN",
      "1_000",
      "0777",
      "1:30",
      "2001-12-14",
      "2001-12-14T21:59:43Z",
      "<<",
      "=",
      "-",
      "--- x",
      "... x",
      "?",
      ":",
      "a: b",
      "a:b",
      "a #b",
      "a#b",
      "#",
      "'",
      "\"",
      "\\",
      "it's",
      "[x]",
      "{x}",
      ",x",
      "x,",
      "&a",
      "*a",
      "!tag",
      "|",
      ">",
      "%",
      "@",
      "`",
      "tab\t",
      "\ttab",
      "\x01\x02",
      "\x7f",
      "\u00a0",
      "\u2028",
      "\ufeff",
      "a\r\nb",
      "line\n",
      "line",
      "two\nlines",
      "trailing\n\n",
      "\n",
      "\n\nlead",
      "  indented\nx",
      "x\n  indented",
      "last  \nline  ",
      "# not a comment\n- not a list",
      "é\n☃",
      "ключ: значение",
      "\ttab\nx",
      std::string(1500, 'k'),
      std::string(1500, '\n'),
  };
  for (const std::string& t : texts) {
    Mapping m = {{"top", t}, {"nested", Mapping{{"inner", t}}}, {"list", List{t, Mapping{{"in", t}}}}};
    // The suffix keeps this key apart from top, nested and list, and still puts the awkward text
    // at its start; for the empty text the key is "#key".
    m[t + "#key"] = "v";
    Result<std::string> text = writeYAML(m);
    ASSERT_TRUE(text) << t;
    Result<Mapping> back = readYAML(*text);
    ASSERT_TRUE(back) << "writing " << testing::PrintToString(t) << " gave\n"
                      << *text << back.error().message();
    EXPECT_EQ(*back, m) << "writing " << testing::PrintToString(t) << " gave\n" << *text;
  }
  // Keys alone, since a key cannot be a block scalar.
  for (const std::string& t : texts) {
    Mapping m = {{t, "v"}};
    Result<Mapping> back = readYAML(*writeYAML(m));
    ASSERT_TRUE(back) << testing::PrintToString(t);
    EXPECT_EQ(*back, m) << testing::PrintToString(t);
  }
}

TEST(YamlWriter, OtherKindsReadBackWithTheirKind) {
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest 64-bit integer is spelled as a subtraction because 9223372036854775808 does not
  // fit the signed type before the minus applies. The tiny and huge entries are the smallest and
  // largest positive doubles, so lost digits would show.
  Mapping m = {{"int", Value(-9223372036854775807 - 1)},
               {"float", 0.1},
               {"tiny", 5e-324},
               {"huge", 1.7976931348623157e308},
               {"inf", -inf},
               {"yes", true},
               {"no", false},
               {"list", List{Value(1), 2.5, false, Null{}, List{}}}};
  Result<Mapping> back = readYAML(*writeYAML(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  // A whole float is written as an integer, which is how it reads back.
  EXPECT_EQ(*readYAML(*writeYAML({{"one", 1.0}})), (Mapping{{"one", Value(1)}}));
}

TEST(YamlWriter, RefusesTextThatIsNotUTF8) {
  // The byte c3 opens a two-byte sequence that never finishes. The message shows it escaped, so
  // the error itself stays printable.
  Result<std::string> text = writeYAML({{"a", "ok"}, {"b", List{"bad\xc3"}}});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "text is not valid UTF-8: \"bad\\xc3\"");
  // Keys are checked as well as values.
  EXPECT_FALSE(writeYAML({{"\xff", "key"}}));
}

}  // namespace
}  // namespace tarn::config
