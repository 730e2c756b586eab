#pragma once

#include <cstdlib>
#include <string>
#include <utility>

namespace tarn {

// The variable's value when it is set and not empty, else `fallback`.
inline std::string envOr(const char* key, std::string fallback) {
  const char* v = std::getenv(key);
  return (v != nullptr && *v != '\0') ? std::string(v) : std::move(fallback);
}

}  // namespace tarn
