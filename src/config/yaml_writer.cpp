#include "config/yaml_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "config/yaml_scalar.h"
#include "text/number.h"
#include "text/quote.h"
#include "text/utf8.h"
#include "util/ascii.h"

namespace tarn::config {
namespace {

constexpr int indentStep = 4;
constexpr size_t maxImplicitKey = 1000;

// Code points YAML cannot carry as they are; CR, NEL and the Unicode line and
// paragraph separators count too, since readers would take them as line breaks.
bool needsEscape(char32_t r) {
  if (r == '\t' || r == '\n') return false;
  if (r < 0x20 || r == 0x7F || r == '\r') return true;
  if (r >= 0x80 && r <= 0x9F) return true;
  if (r == 0x2028 || r == 0x2029 || r == 0xFEFF || r == 0xFFFE || r == 0xFFFF) return true;
  return false;
}

struct TextScan {
  bool valid = true;
  bool escapes = false;
  bool lineBreaks = false;
};

TextScan scan(std::string_view s) {
  TextScan result;
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0;
    size_t n = text::decodeRune(s.substr(i), r);
    if (n == 0) {
      result.valid = false;
      return result;
    }
    if (needsEscape(r)) result.escapes = true;
    if (r == '\n') result.lineBreaks = true;
    i += n;
  }
  return result;
}

// Whether plain syntax can carry `s` in block context at all.
bool plainSyntaxAllows(std::string_view s) {
  if (s.empty()) return false;
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  if (indicators.find(s.front()) != std::string_view::npos) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  if (s.find('\t') != std::string_view::npos) return false;
  if (s.substr(0, 3) == "..." || s.substr(0, 3) == "---") return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) {
    return false;
  }
  return true;
}

std::string doubleQuoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0;
    size_t n = text::decodeRune(s.substr(i), r);
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      case 0x85: out += "\\N"; break;
      case 0x2028: out += "\\L"; break;
      case 0x2029: out += "\\P"; break;
      default:
        if (needsEscape(r)) {
          char buf[12];
          if (r <= 0xFF) {
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(r));
          } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(r));
          }
          out += buf;
        } else {
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  return out + "\"";
}

std::string singleQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A literal block scalar whose content lines start at column `contentIndent`.
std::string literalBlock(std::string_view s, int contentIndent) {
  std::string out = "|";
  // Readers take the indentation from the first non-empty line, so text that
  // starts with a blank, a tab or an empty line states it.
  if (s.front() == ' ' || s.front() == '\t' || s.front() == '\n') out += std::to_string(indentStep);
  size_t last = s.find_last_not_of('\n');
  size_t trailing = last == std::string_view::npos ? s.size() : s.size() - last - 1;
  // Strip drops the final line break, clip keeps exactly one (and none when
  // there is no content line), keep holds them all.
  if (trailing == 0) {
    out += '-';
  } else if (trailing > 1 || last == std::string_view::npos) {
    out += '+';
  }
  out += '\n';
  std::string_view rest = s;
  if (trailing > 0) rest.remove_suffix(1);
  const std::string pad(static_cast<size_t>(contentIndent), ' ');
  for (;;) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty()) out += pad;
    out.append(line);
    out += '\n';
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  out.pop_back();  // the caller ends the line
  return out;
}

struct Writer {
  std::string out;
  std::string invalid;  // the first text that is not valid UTF-8

  // A scalar text; `blockIndent` is where literal content would start, or -1
  // where a literal block cannot stand (keys).
  std::string textScalar(std::string_view s, int blockIndent) {
    TextScan found = scan(s);
    if (!found.valid) {
      if (invalid.empty()) invalid = std::string(s);
      return "\"\"";
    }
    if (found.escapes || (found.lineBreaks && blockIndent < 0)) return doubleQuoted(s);
    if (found.lineBreaks) return literalBlock(s, blockIndent);
    if (readsAsOtherKind(s)) return doubleQuoted(s);
    if (!plainSyntaxAllows(s)) return singleQuoted(s);
    return std::string(s);
  }

  std::string floatScalar(double d) {
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
    return text::formatFloatGeneral(d);
  }

  // A scalar or empty container (a mapping of only null entries counts as
  // empty) on the current line; `collectionIndent` is the column of the
  // collection holding it.
  std::string scalar(const Value& v, int collectionIndent) {
    struct {
      Writer& w;
      int blockIndent;
      std::string operator()(const Null&) const { return "null"; }
      std::string operator()(const std::string& s) const { return w.textScalar(s, blockIndent); }
      std::string operator()(int64_t i) const { return std::to_string(i); }
      std::string operator()(double d) const { return w.floatScalar(d); }
      std::string operator()(bool b) const { return b ? "true" : "false"; }
      std::string operator()(const List&) const { return "[]"; }
      std::string operator()(const Mapping&) const { return "{}"; }
    } visitor{*this, collectionIndent + indentStep};
    return std::visit(visitor, v.data);
  }

  static bool hasEntries(const Mapping& m) {
    return std::any_of(m.begin(), m.end(), [](const auto& e) { return !e.second.isNull(); });
  }

  static bool isBlockCollection(const Value& v) {
    if (const Mapping* m = v.mapping()) return hasEntries(*m);
    if (const auto* l = std::get_if<List>(&v.data)) return !l->empty();
    return false;
  }

  void pad(int n) { out.append(static_cast<size_t>(n), ' '); }

  // Entries at column `indent`; with `inlineFirst` the first one continues the
  // current line (after a list item's "- ").
  void mapping(const Mapping& m, int indent, bool inlineFirst) {
    std::vector<const Mapping::value_type*> entries;
    for (const auto& entry : m) {
      if (!entry.second.isNull()) entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](auto* a, auto* b) { return naturalLess(a->first, b->first); });
    bool first = true;
    for (const auto* entry : entries) {
      if (!(first && inlineFirst)) pad(indent);
      first = false;
      std::string key = textScalar(entry->first, -1);
      if (key.size() > maxImplicitKey) {
        // Readers look only so far ahead for the ":" of a key; a longer key
        // is written in the explicit "? key" form.
        out += "? " + key + "\n";
        pad(indent);
      } else {
        out += key;
      }
      out += ':';
      afterKey(entry->second, indent);
    }
  }

  void afterKey(const Value& v, int indent) {
    if (!isBlockCollection(v)) {
      out += ' ';
      out += scalar(v, indent);
      out += '\n';
      return;
    }
    out += '\n';
    if (const Mapping* m = v.mapping()) {
      mapping(*m, indent + indentStep, false);
    } else {
      list(std::get<List>(v.data), indent + indentStep, false);
    }
  }

  // Items with their "- " at column `indent`.
  void list(const List& items, int indent, bool inlineFirst) {
    bool first = true;
    for (const Value& item : items) {
      if (!(first && inlineFirst)) pad(indent);
      first = false;
      out += "- ";
      if (const Mapping* m = item.mapping(); m != nullptr && hasEntries(*m)) {
        mapping(*m, indent + 2, true);
      } else if (const auto* l = std::get_if<List>(&item.data); l != nullptr && !l->empty()) {
        list(*l, indent + 2, true);
      } else {
        out += scalar(item, indent);
        out += '\n';
      }
    }
  }
};

// The digit run of `s` starting at `i`, and where it ends.
std::string_view digitRun(std::string_view s, size_t& i) {
  size_t start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  return s.substr(start, i - start);
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::string_view x = digitRun(a, i);
      std::string_view y = digitRun(b, j);
      std::string_view xv = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      std::string_view yv = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      if (xv.size() != yv.size()) return xv.size() < yv.size();
      if (xv != yv) return xv < yv;
      // Equal numbers: fewer leading zeros first, so the order stays total.
      if (x.size() != y.size()) return x.size() < y.size();
      continue;
    }
    if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    }
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

Result<std::string> writeYAML(const Mapping& settings) {
  Writer w;
  if (!Writer::hasEntries(settings)) return std::string("{}\n");
  w.mapping(settings, 0, false);
  if (!w.invalid.empty()) return Error("text is not valid UTF-8: " + text::quote(w.invalid));
  return std::move(w.out);
}

}  // namespace tarn::config
