/*
 * Checks how key=value arguments become one JSON object: splitField cuts an argument into key,
 * value and a flag, and fieldsBody turns a list of such fields into the body. With the flag set, a
 * value may become a JSON literal or number, or be read from a file through the reader passed in;
 * without it, the value stays text.
 */
#include "cmd/api_body.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarn::cmd {
namespace {

TEST(ApiBody, FieldsMakeOneObject) {
  std::map<std::string, std::string> files = {{"f.txt", "a\n<b>"}, {"-", "in"}};
  // Reads from the map instead of the disk, with "-" as just another key, so the cases need
  // neither files nor standard input.
  InputReader read = [&](const std::string& path) -> Result<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return Error("open " + path + ": no such file or directory");
    return it->second;
  };
  struct Case {
    std::vector<ApiField> fields;
    std::string body;
  };
  // In the last case the repeated key takes the later value, text "2" rather than number 1, but
  // keeps its first position, ahead of "other".
  const Case cases[] = {
      {{}, "{}"},
      {{{"s", "true", false}, {"t", "true", true}, {"n", "null", true}, {"f", "false", true}},
       R"({"s":"true","t":true,"n":null,"f":false})"},
      // Numbers as JSON spells them go as they are; anything else is text.
      {{{"a", "0", true},
        {"b", "-12.5E-3", true},
        {"c", "1e400", true},
        {"d", "01", true},
        {"e", "1.", true},
        {"f", "+1", true},
        {"g", "0x10", true},
        {"h", " 1", true},
        {"i", "", true}},
       R"({"a":0,"b":-12.5E-3,"c":1e400,"d":"01","e":"1.","f":"+1","g":"0x10","h":" 1","i":""})"},
      {{{"file", "@f.txt", true}, {"in", "@-", true}, {"raw", "@f.txt", false}},
       R"({"file":"a\n\u003cb\u003e","in":"in","raw":"@f.txt"})"},
      {{{"k", "1", true}, {"other", "x", false}, {"k", "2", false}}, R"({"k":"2","other":"x"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(*fieldsBody(c.fields, read), c.body);
  // A failed read makes the whole body fail, with the field's key put before the reader's message.
  Result<std::string> missing = fieldsBody({{"k", "@nope", true}}, read);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "k: open nope: no such file or directory");
}

TEST(ApiBody, SplitsAtTheFirstEquals) {
  Result<ApiField> f = splitField("--field", "a=b=c", true);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->key, "a");
  EXPECT_EQ(f->value, "b=c");
  // An empty key is accepted; a missing equals sign is the error.
  Result<ApiField> emptyKey = splitField("--field", "=v", false);
  EXPECT_EQ(emptyKey->key, "");
  EXPECT_EQ(splitField("--raw-field", "kv", false).error().message(),
            "--raw-field: expected key=value, got \"kv\"");
}

}  // namespace
}  // namespace tarn::cmd
