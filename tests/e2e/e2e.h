#pragma once
// Helpers for running the built binary against the fake platform.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/run.h"

namespace tarn::testing {

// Runs tarn with --api-url pointing at `platform` (anything with a `url()`, such
// as the fake platform), then `args`.
template <class Platform>
RunResult tarnAt(const Platform& platform, std::vector<std::string> args, RunOptions options = {}) {
  args.insert(args.begin(), {"--api-url", platform.url()});
  return runTarn(args, options);
}

// The bytes of the file at `path`; empty when there is none.
inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The request targets the platform saw, in order.
inline std::vector<std::string> targets(const FakePlatform& platform) {
  std::vector<std::string> out;
  for (const Recorded& r : platform.requests()) out.push_back(r.method + " " + r.target);
  return out;
}

// Success with exactly `out` on standard output and nothing on standard error.
inline void expectOut(const RunResult& r, const std::string& out) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
}

// Success with exactly `out` on standard output and `err` (a warning) on
// standard error.
inline void expectOut(const RunResult& r, const std::string& out, const std::string& err) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

// Failure with `status`, nothing on standard output and `err` on standard error.
inline void expectErr(const RunResult& r, int status, const std::string& err) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, err);
}

}  // namespace tarn::testing
