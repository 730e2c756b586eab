// JSON as a person at a terminal is shown it: indented as jq indents, in jq's
// colours, with every token kept byte for byte.

#include "text/json_layout.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <jq.h>
}

namespace tarn::text {
namespace {

// EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
// returns a string. After a failure the empty string goes back, and the caller's comparison fails
// as well.
std::string indented(std::string_view json) {
  Result<std::string> out = laidOutJSON(json, {.indent = true});
  EXPECT_TRUE(out.ok()) << json << ": " << (out ? "" : out.error().message());
  return out ? *out : "";
}

// jq's own pretty form of `json`, two spaces a level.
std::string jqIndented(std::string_view json) {
  // jv_dump_string consumes the parsed value, so only the text it returns is left to free.
  jv text = jv_dump_string(jv_parse_sized(json.data(), static_cast<int>(json.size())),
                           JV_PRINT_INDENT_FLAGS(2));
  // jv_string_value points into `text`, so the characters are copied before jv_free releases them.
  std::string out = jv_string_value(text);
  jv_free(text);
  return out;
}

// Only numbers and strings that jq writes back unchanged appear here; otherwise the two forms
// would differ in their tokens and not in their layout.
TEST(JsonLayout, IndentsAsJqDoes) {
  const std::string documents[] = {
      R"({"id":"ws-1","tier":2,"canvas":{"x":1.5,"y":-2},"tags":["a","b"],"parent":null,"ok":true})",
      R"([{},[],{"a":{}},[[]],[{"b":false}]])",
      R"("just a string")",
      "42",
      R"([[[[1]]]])",
  };
  for (const std::string& doc : documents) EXPECT_EQ(indented(doc), jqIndented(doc)) << doc;
}

// Read as doubles, 9007199254740993 would turn into 9007199254740992 and 1.50e+3 into 1500, so the
// expected text is spelled out here instead of taken from jqIndented.
TEST(JsonLayout, KeepsEveryTokenAsWritten) {
  // jq would rewrite these numbers and escapes; a person must see what was sent.
  EXPECT_EQ(indented(R"({"n":9007199254740993,"f":1.50e+3,"s":"\u003c\ud83d\ude00\"","z":-0})"),
            "{\n"
            "  \"n\": 9007199254740993,\n"
            "  \"f\": 1.50e+3,\n"
            "  \"s\": \"\\u003c\\ud83d\\ude00\\\"\",\n"
            "  \"z\": -0\n"
            "}");
  // White space between tokens goes; white space inside strings stays.
  EXPECT_EQ(indented(" [ 1 ,\n\t\"a  b\" , { } ] \n"), "[\n  1,\n  \"a  b\",\n  {}\n]");
}

TEST(JsonLayout, ColoursEachTokenInJqsDefaultColours) {
  // b colours brackets, commas and colons, k keys, s string values, n null, v numbers and
  // booleans; r resets after each token. An empty "{}" is coloured as one token.
  const std::string b = "\x1b[1;39m", k = "\x1b[34;1m", s = "\x1b[0;32m", n = "\x1b[1;30m", v = "\x1b[0;39m",
                    r = "\x1b[0m";
  Result<std::string> compact = laidOutJSON(R"({"a":[1,null,"x",true],"b":{}})", {.color = true});
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(*compact, b + "{" + r + k + "\"a\"" + r + b + ":" + r + b + "[" + r + v + "1" + r + b + "," + r +
                          n + "null" + r + b + "," + r + s + "\"x\"" + r + b + "," + r + v + "true" + r + b +
                          "]" + r + b + "," + r + k + "\"b\"" + r + b + ":" + r + b + "{}" + r + b + "}" + r);
  // With both options on, line breaks, indentation and the space after a colon stand outside the
  // colours, after one token's reset and before the next token's start.
  Result<std::string> both = laidOutJSON(R"({"a":false})", {.indent = true, .color = true});
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(*both, b + "{" + r + "\n  " + k + "\"a\"" + r + b + ":" + r + " " + v + "false" + r + "\n" + b +
                       "}" + r);
}

// Offsets count from 0 and name the first byte that cannot continue the value, or the input's
// length when it ends too soon: "[1" gives 2. In "01" the 0 is a whole number, so the 1 at byte 1
// is the fault. Since the innermost pair opens no level, 66 brackets make 65 levels, one past the
// limit, and 65 make exactly 64.
TEST(JsonLayout, RefusesWhatIsNotOneJSONValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid JSON at byte 0"},
      {"   ", "invalid JSON at byte 3"},
      {"[1,]", "invalid JSON at byte 3"},
      {"[1 2]", "invalid JSON at byte 3"},
      {R"({"a" 1})", "invalid JSON at byte 5"},
      {R"({1:2})", "invalid JSON at byte 1"},
      {R"({"a":1])", "invalid JSON at byte 6"},
      {"[1", "invalid JSON at byte 2"},
      {"01", "invalid JSON at byte 1"},
      {"-", "invalid JSON at byte 1"},
      {"tru", "invalid JSON at byte 3"},
      {"nul!", "invalid JSON at byte 3"},
      {"\"a\x01\"", "invalid JSON at byte 2"},
      {R"("\q")", "invalid JSON at byte 2"},
      {"\"open", "invalid JSON at byte 5"},
      {"1 2", "invalid JSON at byte 2"},
      {"{} x", "invalid JSON at byte 3"},
      {std::string(66, '[') + std::string(66, ']'), "JSON nested deeper than 64 levels"},
  };
  for (const auto& [in, message] : cases) {
    Result<std::string> out = laidOutJSON(in, {.indent = true});
    ASSERT_FALSE(out.ok()) << in;
    EXPECT_EQ(out.error().message(), message) << in;
  }
  // The innermost "[]" opens no level.
  EXPECT_TRUE(laidOutJSON(std::string(65, '[') + std::string(65, ']'), {.indent = true}).ok());
}

}  // namespace
}  // namespace tarn::text
