#pragma once
// Runs the built `tarn` binary as a user would, with a controlled environment:
// no inherited TARNELLE_/TARN_ variables and a temporary HOME.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarn::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

struct RunOptions {
  // Variables added to (or, with std::nullopt, removed from) the clean environment.
  std::map<std::string, std::optional<std::string>> env = {};
  std::string cwd = {};  // working folder; a fresh temporary one when empty
  bool closeStdout = false;
};

RunResult runTarn(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh temporary folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tarn::testing
