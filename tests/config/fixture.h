#pragma once
// A fresh folder per test, files written into it, and environment variables and
// the working folder changed for one test and restored afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace tarn::config::testing {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarn-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    oldCwd = std::filesystem::current_path().string();
  }

  void TearDown() override {
    for (const auto& [name, value] : savedEnv) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::filesystem::current_path(oldCwd);
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
  }

  // Sets (or, with std::nullopt, removes) a variable until the test ends.
  void env(const std::string& name, std::optional<std::string> value) {
    if (savedEnv.count(name) == 0) {
      const char* old = getenv(name.c_str());
      savedEnv[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  void chdir(const std::string& path) { std::filesystem::current_path(path); }

  // Writes `content` to `relative` inside the test folder (folders made) and
  // returns the full path.
  std::string file(const std::string& relative, const std::string& content) {
    std::filesystem::path p = std::filesystem::path(dir) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  std::string folder(const std::string& relative) {
    std::filesystem::path p = std::filesystem::path(dir) / relative;
    std::filesystem::create_directories(p);
    return p.string();
  }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The names in a folder, for checking that nothing was left behind.
  static std::vector<std::string> names(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string dir;

 private:
  std::string oldCwd;
  std::map<std::string, std::optional<std::string>> savedEnv;
};

}  // namespace tarn::config::testing
