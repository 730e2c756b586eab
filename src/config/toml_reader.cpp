/*
 * Decodes TOML by letting toml++ parse all of the input into a tree and then copying that tree
 * into the store's own value types. `readTOML` measures the nesting between the two steps, because
 * the copying recurses once per level, and turns exceptions from either step into an Error.
 */
#include <sstream>
#include <string>

#include <toml++/toml.h>

#include "config/readers.h"

namespace tarn::config {
namespace {

// Declared ahead because `convertTable` and `convert` call each other.
Value convert(const toml::node& node);

Mapping convertTable(const toml::table& table) {
  Mapping m;
  for (const auto& [key, node] : table) m[std::string(key.str())] = convert(node);
  return m;
}

template <class T>
std::string tomlText(const T& value) {
  // The stream operators of toml++ print dates and times in TOML syntax, so no formatting is
  // needed here.
  std::ostringstream out;
  out << value;
  return out.str();
}

Value convert(const toml::node& node) {
  // Each as_ call gives null unless the node has exactly that type, so no more than one branch
  // applies.
  if (const toml::table* t = node.as_table()) return convertTable(*t);
  if (const toml::array* a = node.as_array()) {
    List l;
    for (const toml::node& item : *a) l.push_back(convert(item));
    return l;
  }
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return i->get();
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* b = node.as_boolean()) return b->get();
  if (const auto* d = node.as_date()) return tomlText(d->get());
  if (const auto* t = node.as_time()) return tomlText(t->get());
  if (const auto* dt = node.as_date_time()) return tomlText(dt->get());
  return Null{};
}

// Whether a container in `node`, itself at `depth`, lies deeper than the other
// readers allow; the parser takes dotted keys to any depth.
bool tooDeep(const toml::node& node, size_t depth) {
  // The root table has depth 1, so for a.b.c = 1 the table a is at 2 and b at 3; the scalar c is
  // not counted. Stopping here keeps the recursion itself within one level of the limit.
  if (depth > maxNesting) return true;
  if (const toml::table* t = node.as_table()) {
    for (const auto& [key, child] : *t) {
      if ((child.is_table() || child.is_array()) && tooDeep(child, depth + 1)) return true;
    }
  } else if (const toml::array* a = node.as_array()) {
    for (const toml::node& child : *a) {
      if ((child.is_table() || child.is_array()) && tooDeep(child, depth + 1)) return true;
    }
  }
  return false;
}

}  // namespace

Result<Mapping> readTOML(std::string_view bytes) {
  try {
    toml::table table = toml::parse(bytes);
    // This has to come before `convertTable`, which has no depth limit of its own.
    if (tooDeep(table, 1)) return Error("toml: nesting too deep");
    return convertTable(table);
  } catch (const toml::parse_error& e) {
    // A parse_error is also a std::exception, so its handler must come first or the line and
    // column would be lost.
    const toml::source_position& at = e.source().begin;
    return Error("toml: line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
                 std::string(e.description()));
  } catch (const std::exception& e) {
    return Error(std::string("toml: ") + e.what());
  }
}

}  // namespace tarn::config
