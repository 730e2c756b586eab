/*
 * Checks the table of setting keys from four sides: how a dotted name finds its row, which value
 * texts a row refuses, whether its built-in value agrees with what the settings code resolves, and
 * whether the README repeats it. The first two tests walk lists of cases. The last two compare the
 * table with something kept elsewhere, so a changed default or description has to be changed in
 * both places.
 */
#include "cmd/setting_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/settings.h"

namespace tarn::cmd {
namespace {

TEST(SettingKeys, FindsTopLevelAndContextKeysAlone) {
  struct Case {
    const char* dotted;
    const char* found;  // nullptr: not a key tarn reads
  };
  // A key inside a context has exactly three parts: contexts, a non-empty name and the key. So
  // contexts..api_url and contexts.prod.api_url.x both find nothing. Letter case does not matter:
  // contexts.Prod.API_URL finds api_url.
  const Case cases[] = {
      {"timeout", "timeout"},
      {"TIMEOUT", "timeout"},
      {"contexts.prod.ca_file", "ca_file"},
      {"contexts.Prod.API_URL", "api_url"},
      {"contexts", "contexts"},
      // Read at the top level only, not in a context.
      {"contexts.prod.timeout", nullptr},
      {"contexts..api_url", nullptr},
      {"contexts.prod", nullptr},
      {"contexts.prod.api_url.x", nullptr},
      {"server.port", nullptr},
      {"api_url.x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const SettingKey* key = findSettingKey(c.dotted);
    if (c.found == nullptr) {
      EXPECT_EQ(key, nullptr) << c.dotted;
    } else {
      // Must be an ASSERT: the next line dereferences key, which an EXPECT would reach even when
      // it is null.
      ASSERT_NE(key, nullptr) << c.dotted;
      EXPECT_EQ(key->key, c.found) << c.dotted;
    }
  }
}

TEST(SettingKeys, RefusesTextsOfTheWrongKindNamingTheAcceptedForm) {
  struct Case {
    const char* key;
    const char* text;
    const char* refusal;  // nullptr: accepted
  };
  // For parallel, 64 is the last count accepted and 65 the first refused. A duration needs its
  // unit, so 30 is refused while 1m30s passes.
  const Case cases[] = {
      {"verbose", "TRUE", nullptr},
      {"verbose", "maybe", "true or false"},
      {"parallel", "64", nullptr},
      {"parallel", "65", "a whole number from 1 to 64"},
      {"parallel", "0", "a whole number from 1 to 64"},
      {"timeout", "1m30s", nullptr},
      {"timeout", "0s", "a duration above 0s, such as 45s or 2m"},
      {"timeout", "30", "a duration above 0s, such as 45s or 2m"},
      {"color", "never", nullptr},
      {"color", "sometimes", "auto, always or never"},
      {"output", "yaml", nullptr},
      {"output", "xml", "table, json or yaml"},
      {"api_url", "https://tarnelle.example.org", nullptr},
      {"api_url", "localhost:8080", "a URL that begins with http:// or https://"},
      {"token", "12345", nullptr},
      {"current_context", "prod", nullptr},
      {"contexts", "prod", "a mapping of context names to their keys"},
  };
  for (const Case& c : cases) {
    // Accepted texts give nullopt rather than an empty message, so one comparison of optionals
    // covers both outcomes.
    std::optional<std::string> refused = refusal(settingKey(c.key), c.text);
    EXPECT_EQ(refused, c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt)
        << c.key << " " << c.text;
  }
}

// Every key's built-in value is the one the settings take with nothing set.
TEST(SettingKeys, BuiltInValuesAreWhatResolutionGivesWithNothingSet) {
  config::Store empty;
  client::Session session;
  Settings s = resolveSettings({}, empty, session);
  EXPECT_EQ(settingKey("api_url").builtIn, s.apiURL);
  EXPECT_EQ(settingKey("output").builtIn, s.output);
  // The table holds built-in values as text, so each typed one goes through its reader before it
  // is compared with the resolved setting.
  EXPECT_EQ(readBool(config::Value(std::string(settingKey("verbose").builtIn))), s.verbose);
  EXPECT_EQ(readCount(settingKey("parallel"), config::Value(std::string(settingKey("parallel").builtIn))),
            s.parallel);
  EXPECT_EQ(readColorMode(config::Value(std::string(settingKey("color").builtIn))), s.color);
  EXPECT_EQ(readDuration(config::Value(std::string(settingKey("timeout").builtIn))),
            s.transport.requestTimeout);
}

// The README's table of keys is this table, row for row.
TEST(SettingKeys, ReadmeTableListsEveryKey) {
  std::ifstream in(std::string(TARN_SOURCE_DIR) + "/../README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const std::string header =
      "| key | meaning | value | built-in value | in a context |\n|---|---|---|---|---|\n";
  size_t at = readme.find(header);
  ASSERT_NE(at, std::string::npos) << "no table of keys in README.md";
  std::vector<std::string> rows;
  // The rows end at the first line that does not begin with a bar.
  for (at += header.size(); at < readme.size() && readme[at] == '|';) {
    size_t end = readme.find('\n', at);
    rows.push_back(readme.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> want;
  for (const SettingKey& k : settingKeys) {
    // A value is shown as one, words for a value as they are.
    std::string builtIn = k.builtIn.empty()                   ? ""
                          : refusal(k, k.builtIn).has_value() ? std::string(k.builtIn) + " "
                                                              : "`" + std::string(k.builtIn) + "` ";
    // The built-in text brings its own trailing space, so an empty cell keeps a single one: with
    // no built-in value and no use in a context the row ends in "| | |", otherwise in "| `value` |
    // yes |".
    want.push_back("| `" + std::string(k.key) + "` | " + std::string(k.about) + " | " + acceptedForm(k) +
                   " | " + builtIn + "| " + (k.inContext ? "yes |" : "|"));
  }
  EXPECT_EQ(rows, want);
}

}  // namespace
}  // namespace tarn::cmd
