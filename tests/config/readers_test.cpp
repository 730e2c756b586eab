/*
 * Feeds literal text to the JSON, TOML, YAML and dotenv readers and compares the resulting
 * Mapping, or the error message, with the expected one. A reader's Result converts to true on
 * success, so tests assert it before they dereference the mapping or ask for error(). Plain YAML
 * scalars are also checked directly through resolvePlainScalar. The last test holds the three tree
 * formats to the shared limit maxNesting. The tests share no state and touch no files.
 */
#include "config/readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "config/yaml_scalar.h"

namespace tarn::config {
namespace {

TEST(JsonReader, ReadsAnObjectWithEveryNumberAsFloat) {
  Result<Mapping> m = readJSON(R"( {"port": 8080, "neg": -1.5e2, "big": 123456789012345678901234567890,
     "on": true, "off": false, "none": null, "list": [1, "a", [], {}],
     "nested": {"Key": "v"}, "esc": "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "dup": 1, "dup": 2} )");
  ASSERT_TRUE(m) << m.error().message();
  // JSON integers become doubles too, so the 30-digit one is rounded to the nearest double. The
  // repeated "dup" keeps its last value, and "Key" keeps its capital, since folding keys is left
  // to the store.
  EXPECT_EQ(*m, (Mapping{{"port", 8080.0},
                         {"neg", -150.0},
                         {"big", 1.2345678901234568e29},
                         {"on", true},
                         {"off", false},
                         {"none", Null{}},
                         {"list", List{1.0, "a", List{}, Mapping{}}},
                         {"nested", Mapping{{"Key", "v"}}},
                         {"esc", "a\"\\/\b\f\n\r\t\u00e9\U0001F600"},
                         {"dup", 2.0}}));
}

TEST(JsonReader, RejectsWhatIsNotOneObject) {
  // Lines and columns count from 1. In {"a": 01} the error points at the start of the number,
  // column 7; an unterminated string is reported one past the end, column 10 for nine characters
  // of input.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "json: unexpected end of input"},
      {"[1]", "json: the top level is not an object"},
      {"{\"a\": 1} x", "json: line 1, column 10: unexpected data after the top-level object"},
      {"{\"a\": 01}", "json: line 1, column 7: invalid number"},
      {"{\"a\": 1e999}", "json: line 1, column 7: number out of range"},
      {"{\"a\":\n tru}", "json: line 2, column 2: unexpected character 't'"},
      {"{\"a\": \"x}", "json: line 1, column 10: unterminated string"},
      {"{'a': 1}", "json: line 1, column 2: unexpected character '''"},
      {"{\"a\": 1,}", "json: line 1, column 9: unexpected character '}'"},
  };
  for (const auto& [input, want] : cases) {
    Result<Mapping> m = readJSON(input);
    ASSERT_FALSE(m) << input;
    EXPECT_EQ(m.error().message(), want) << input;
  }
  std::string deep = "{\"a\":" + std::string(2000, '[') + std::string(2000, ']') + "}";
  EXPECT_FALSE(readJSON(deep));
}

TEST(TomlReader, KeepsTomlKindsAndWritesDatesAsText) {
  Result<Mapping> m = readTOML(
      "title = \"x\"\nport = 8080\nratio = 0.5\non = true\nwhen = 1979-05-27T07:32:00Z\n"
      "day = 1979-05-27\nlist = [1, 2]\n[Server]\nHost = \"h\"\n[[items]]\nname = \"a\"\n");
  ASSERT_TRUE(m) << m.error().message();
  // Unlike JSON, TOML tells integers from floats, so port is Value(8080) while ratio is a double.
  // An array of tables becomes a List of Mappings.
  EXPECT_EQ(*m, (Mapping{{"title", "x"},
                         {"port", Value(8080)},
                         {"ratio", 0.5},
                         {"on", true},
                         {"when", "1979-05-27T07:32:00Z"},
                         {"day", "1979-05-27"},
                         {"list", List{Value(1), Value(2)}},
                         {"Server", Mapping{{"Host", "h"}}},
                         {"items", List{Mapping{{"name", "a"}}}}}));
  Result<Mapping> bad = readTOML("a = [1,\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("toml: line ", 0), 0u) << bad.error().message();
  EXPECT_TRUE(readTOML("# only a comment\n"));
}

// Characters outside ASCII go through the library's Unicode class tables, whose
// every branch must answer (the sanitized build stops on one that does not).
TEST(TomlReader, ReadsTextOutsideAsciiAndRefusesItInBareKeys) {
  // Inside quotes such characters are content: the ideographic space U+3000 and the no-break
  // space, bytes c2 a0, must come back unchanged, not trimmed as blanks.
  Result<Mapping> m = readTOML("name = \"цех\"\nnote = \"\u3000\xc2\xa0\"\n");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(*m, (Mapping{{"name", "цех"}, {"note", "\u3000\xc2\xa0"}}));
  for (const char* text : {"porq-ote08\xd1\x86 = 1\n", "[серв]\nx = 1\n", "a = ц\n"}) {
    Result<Mapping> bad = readTOML(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error().message().rfind("toml: line ", 0), 0u) << bad.error().message();
  }
}

TEST(YamlReader, ResolvesPlainScalarsByTheCoreSchema) {
  const double inf = std::numeric_limits<double>::infinity();
  // Spellings outside the core schema stay text, such as yes, 1_000, 0b11 and the mixed-case nULL.
  // A leading zero does not mean octal, so 017 is 17, while 0o17 is 1*8+7 = 15. An integer one
  // above the int64_t maximum becomes a float.
  const std::vector<std::pair<std::string, Value>> cases = {
      {"~", Null{}},
      {"null", Null{}},
      {"NULL", Null{}},
      {"", Null{}},
      {"true", true},
      {"False", false},
      {"TRUE", true},
      {"yes", "yes"},
      {"on", "on"},
      {"42", Value(42)},
      {"-7", Value(-7)},
      {"+7", Value(7)},
      {"0o17", Value(15)},
      {"0x1F", Value(31)},
      {"017", Value(17)},
      {"1.0", 1.0},
      {"1e6", 1e6},
      {".5", 0.5},
      {"-1.5E-3", -1.5e-3},
      {".inf", inf},
      {"-.Inf", -inf},
      {"1_000", "1_000"},
      {"0b11", "0b11"},
      {"1:30", "1:30"},
      {"2001-12-14", "2001-12-14"},
      {"1e", "1e"},
      {"nULL", "nULL"},
      {"9223372036854775807", Value(int64_t{9223372036854775807})},
      {"-9223372036854775808", Value(std::numeric_limits<int64_t>::min())},
      {"9223372036854775808", 9223372036854775808.0},
      {"hello world", "hello world"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(resolvePlainScalar(text), want) << text;
  // NaN never equals itself, so it cannot stand in the table above and needs isnan.
  EXPECT_TRUE(std::isnan(std::get<double>(resolvePlainScalar(".NaN").data)));
}

TEST(YamlReader, BuildsTheTreeAndKeepsQuotedScalarsAsText) {
  // Quotes or a !!str tag keep a number as text, an alias yields the value of its anchor, and the
  // key true does not become a boolean. What follows the --- marker belongs to a second document
  // and must not show up in the result.
  Result<Mapping> m = readYAML(
      "# comment\n"
      "port: 8080\n"
      "quoted: \"8080\"\n"
      "single: 'true'\n"
      "tagged: !!str 1.5\n"
      "float: 1e6\n"
      "empty:\n"
      "server:\n"
      "  Host: h\n"
      "  ports: [1, 2]\n"
      "list:\n"
      "- a\n"
      "- {b: c}\n"
      "- ~\n"
      "base: &base {x: 1}\n"
      "copy: *base\n"
      "block: |\n"
      "  line one\n"
      "  line two\n"
      "true: key stays text\n"
      "---\n"
      "second: document\n");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(*m, (Mapping{{"port", Value(8080)},
                         {"quoted", "8080"},
                         {"single", "true"},
                         {"tagged", "1.5"},
                         {"float", 1e6},
                         {"empty", Null{}},
                         {"server", Mapping{{"Host", "h"}, {"ports", List{Value(1), Value(2)}}}},
                         {"list", List{"a", Mapping{{"b", "c"}}, Null{}}},
                         {"base", Mapping{{"x", Value(1)}}},
                         {"copy", Mapping{{"x", Value(1)}}},
                         {"block", "line one\nline two\n"},
                         {"true", "key stays text"}}));
}

TEST(YamlReader, EmptyAndCommentOnlyFilesHoldNoSettings) {
  // A missing or null root counts as an empty mapping, whereas a list or text at the top level is
  // an error.
  for (const char* input : {"", "# just a comment\n", "---\n", "~\n"}) {
    Result<Mapping> m = readYAML(input);
    ASSERT_TRUE(m) << input;
    EXPECT_TRUE(m->empty()) << input;
  }
}

TEST(YamlReader, RejectsWhatIsNotAMapping) {
  // A repeated key is an error here, whereas the JSON reader lets the last one win. In "a: b: c"
  // column 5 is the second colon. An empty expected message means that only the failure is
  // checked.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"- a\n- b\n", "yaml: the top level is not a mapping"},
      {"just text\n", "yaml: the top level is not a mapping"},
      {"a: 1\na: 2\n", "yaml: line 2, column 1: mapping key \"a\" already defined"},
      {"[a]: 1\n", "yaml: line 1, column 1: mapping keys must be scalars"},
      {"a: *nowhere\n", "yaml: line 1, column 4: unknown anchor \"nowhere\""},
      {"a: b: c\n", "yaml: line 1, column 5: mapping values are not allowed in this context"},
      {"a: \"\xff\"\n", ""},
  };
  for (const auto& [input, want] : cases) {
    Result<Mapping> m = readYAML(input);
    ASSERT_FALSE(m) << input;
    if (!want.empty()) {
      EXPECT_EQ(m.error().message(), want) << input;
    }
  }
}

TEST(YamlReader, CapsNestingAndAliasExpansion) {
  std::string deep = "a: " + std::string(600, '[') + std::string(600, ']') + "\n";
  Result<Mapping> nested = readYAML(deep);
  ASSERT_FALSE(nested);
  EXPECT_NE(nested.error().message().find("nesting too deep"), std::string::npos);

  // Each line lists the previous anchor ten times: a0 holds 10 scalars, a1 stands for 100 and a7
  // for 100 million. Nesting stays below ten levels, so the depth cap cannot catch this and a
  // separate cap on expanded values must.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 8; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int k = 0; k < 9; ++k) bomb += ", " + prev;
    bomb += "]\n";
  }
  Result<Mapping> expanded = readYAML(bomb);
  ASSERT_FALSE(expanded);
  EXPECT_NE(expanded.error().message().find("too many values expanded from aliases"), std::string::npos);
}

TEST(DotenvReader, ReadsAssignmentsAsText) {
  // Only double quotes decode escapes: \n becomes a line break in DQ but stays two characters in
  // SQ. The SQ line ends in CR LF, whose CR must not count as text after the value, and EQ splits
  // at its first equals sign.
  Result<Mapping> m = readDotenv(
      "# comment\n\nAPI_URL=http://x:1/\nexport TARN_OUTPUT = json\nPORT=8080\n"
      "EMPTY=\nSPACED=a b # trailing comment\nDQ=\"a # b\\n\"\nSQ='x\\ny' # c\r\nEQ=a=b\n");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(*m, (Mapping{{"API_URL", "http://x:1/"},
                         {"TARN_OUTPUT", "json"},
                         {"PORT", "8080"},
                         {"EMPTY", ""},
                         {"SPACED", "a b"},
                         {"DQ", "a # b\n"},
                         {"SQ", "x\\ny"},
                         {"EQ", "a=b"}}));
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"A=1\nno assignment\n", "dotenv: line 2: no \"=\" in the assignment"},
      {"=1\n", "dotenv: line 1: no name before \"=\""},
      {"A=\"open\n", "dotenv: line 1: unterminated quoted value"},
      {"A='x' y\n", "dotenv: line 1: unexpected text after the quoted value"},
  };
  for (const auto& [input, want] : bad) {
    Result<Mapping> r = readDotenv(input);
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(r.error().message(), want);
  }
}

// A file the store can read must read again once written back as YAML, so all
// three tree formats allow the same nesting: `maxNesting` containers, the
// top-level mapping included, and not one more.
TEST(Readers, CapNestingAlike) {
  // Wraps n-1 objects around the innermost {}, so n = 3 gives {"a":{"a":{}}}.
  auto json = [](size_t n) {
    std::string s;
    for (size_t i = 1; i < n; ++i) s += "{\"a\":";
    return s + "{}" + std::string(n - 1, '}');
  };
  // Each dotted part except the last makes a table, and the top level is one more: a.a.a = 1 has
  // three containers.
  auto toml = [](size_t n) {
    std::string key = "a";
    for (size_t i = 1; i < n; ++i) key += ".a";
    return key + " = 1\n";
  };
  auto yaml = [](size_t n) { return "a: " + std::string(n - 1, '[') + std::string(n - 1, ']') + "\n"; };
  struct Format {
    const char* name;
    Result<Mapping> (*read)(std::string_view);
    std::function<std::string(size_t)> nested;
  };
  for (const Format& f :
       {Format{"json", readJSON, json}, Format{"toml", readTOML, toml}, Format{"yaml", readYAML, yaml}}) {
    // Trying both sides of the limit catches a reader that counts one level more or less than the
    // others.
    EXPECT_TRUE(f.read(f.nested(maxNesting))) << f.name;
    Result<Mapping> deeper = f.read(f.nested(maxNesting + 1));
    ASSERT_FALSE(deeper) << f.name;
    EXPECT_NE(deeper.error().message().find("nesting too deep"), std::string::npos) << f.name;
  }
}

}  // namespace
}  // namespace tarn::config
