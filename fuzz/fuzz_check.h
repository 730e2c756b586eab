#pragma once
// What every fuzz target shares: a failed invariant aborts, so that libFuzzer
// keeps the input that broke it; and the input cut into fields.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

inline std::string_view bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input split at every `sep`; there is always at least one field.
inline std::vector<std::string> fields(std::string_view input, char sep) {
  std::vector<std::string> out;
  for (;;) {
    size_t at = input.find(sep);
    out.emplace_back(input.substr(0, at));
    if (at == std::string_view::npos) return out;
    input.remove_prefix(at + 1);
  }
}

}  // namespace tarn::fuzz
