#include "cmd/manual.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace tarn::cmd {
namespace {

// Every variable the sources name must be in the manual's ENVIRONMENT table, so
// that adding one without documenting it fails here: the names passed to the
// environment readers, and every string literal shaped like a variable name
// (upper case with an underscore inside), however the code passes it on.
TEST(Manual, EnvironmentNamesEveryVariableTheSourcesRead) {
  std::set<std::string> documented;
  for (const cli::ManItem& item : environmentVariables()) {
    std::string_view term = item.term;
    for (size_t at = 0; at != std::string_view::npos;) {
      size_t comma = term.find(", ", at);
      documented.insert(std::string(term.substr(at, comma - at)));
      at = comma == std::string_view::npos ? comma : comma + 2;
    }
  }
  const std::regex read(
      R"re(\b(?:envOr|getenv|secure_getenv)\(\s*"(\w+)"|"([A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9])")re");
  std::set<std::string> seen;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TARN_SOURCE_DIR)) {
    std::string ext = entry.path().extension().string();
    // The table itself names them all.
    if ((ext != ".cpp" && ext != ".h") || entry.path().filename() == "manual.cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator m(source.begin(), source.end(), read), end; m != end; ++m) {
      std::string name = (*m)[1].matched ? (*m)[1] : (*m)[2];
      seen.insert(name);
      EXPECT_TRUE(documented.contains(name)) << name << ", read in " << entry.path();
    }
  }
  // The scan itself works: the variables every build reads are found.
  for (const char* name :
       {"TARNELLE_API_URL", "HOME", "HTTPS_PROXY", "TARN_MAX_RESPONSE_BODY", "TARN_OUTPUT"}) {
    EXPECT_TRUE(seen.contains(name)) << name;
  }
}

}  // namespace
}  // namespace tarn::cmd
