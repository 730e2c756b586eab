#pragma once
// The settings tree: a `Value` is null, text, an integer, a floating-point
// number, a boolean, a `List` or a `Mapping` (keys in byte order).

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tarn::config {

struct Value;
using List = std::vector<Value>;
using Mapping = std::map<std::string, Value>;

struct Null {
  bool operator==(const Null&) const = default;
};

struct Value {
  std::variant<Null, std::string, int64_t, double, bool, List, Mapping> data;

  Value() = default;
  Value(Null) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(int64_t i) : data(i) {}
  Value(int i) : data(int64_t{i}) {}
  Value(double d) : data(d) {}
  Value(bool b) : data(b) {}
  Value(List l) : data(std::move(l)) {}
  Value(Mapping m) : data(std::move(m)) {}

  bool isNull() const { return std::holds_alternative<Null>(data); }
  const Mapping* mapping() const { return std::get_if<Mapping>(&data); }
  Mapping* mapping() { return std::get_if<Mapping>(&data); }

  bool operator==(const Value&) const = default;
};

// "value as text": text unchanged, integers in decimal, floats never in exponent
// form (1000000, 0.5), booleans as true/false; lists, mappings and null as "".
std::string valueText(const Value& v);

// The natural text form `config list` shows: floats with the exponent rule
// (1e+06, 1.5e-05), lists as "[a b]" with null as "<nil>", mappings as
// "map[k:v ...]" in byte order of the keys.
std::string displayText(const Value& v);

}  // namespace tarn::config
