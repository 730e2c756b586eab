#pragma once
// The store writes back what it read, as YAML: any mapping a reader gives must
// come back from the YAML writer and reader unchanged.

#include <cmath>

#include "config/readers.h"
#include "config/yaml_writer.h"
#include "fuzz_check.h"

namespace tarn::fuzz {

// Whether `back`, read from the YAML written for `v`, is the same value as the
// writer promises it: null entries of mappings are dropped, a float with an
// integral value may read back as that integer (1.0 is written 1), and NaN is
// NaN.
inline bool same(const config::Value& v, const config::Value& back) {
  if (const auto* x = std::get_if<double>(&v.data)) {
    if (const auto* i = std::get_if<int64_t>(&back.data)) return *x == static_cast<double>(*i);
    const auto* y = std::get_if<double>(&back.data);
    return y != nullptr && ((std::isnan(*x) && std::isnan(*y)) || *x == *y);
  }
  if (v.data.index() != back.data.index()) return false;
  if (const auto* l = std::get_if<config::List>(&v.data)) {
    const auto& m = std::get<config::List>(back.data);
    if (l->size() != m.size()) return false;
    for (size_t i = 0; i < l->size(); ++i) {
      if (!same((*l)[i], m[i])) return false;
    }
    return true;
  }
  if (const config::Mapping* m = v.mapping()) {
    const config::Mapping& n = *back.mapping();
    size_t entries = 0;
    for (const auto& [key, value] : *m) {
      if (value.isNull()) continue;
      ++entries;
      auto found = n.find(key);
      if (found == n.end() || !same(value, found->second)) return false;
    }
    return entries == n.size();
  }
  return v == back;
}

// Returns false when the writer refused the mapping (text that is not UTF-8,
// which YAML cannot carry).
inline bool yamlRoundTrip(const config::Mapping& settings) {
  Result<std::string> text = config::writeYAML(settings);
  if (!text) return false;
  Result<config::Mapping> back = config::readYAML(*text);
  check(back.ok(), "written YAML reads back", back ? *text : back.error().message() + "\n" + *text);
  check(same(config::Value(settings), config::Value(*back)), "read(write(x)) == x", *text);
  return true;
}

}  // namespace tarn::fuzz
