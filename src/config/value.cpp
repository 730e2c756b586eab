/*
 * Turns settings values into text in two forms. Both end in `scalarText`, which picks the text by
 * the variant's held type and takes the float formatter from its caller, so the forms share
 * everything but float notation. `displayText` deals with null and containers itself and recurses
 * into their items.
 */
#include "config/value.h"

#include "text/number.h"

namespace tarn::config {
namespace {

template <class Float>
std::string scalarText(const Value& v, Float formatFloat) {
  struct {
    Float formatFloat;
    std::string operator()(const Null&) const { return ""; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return formatFloat(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const List&) const { return ""; }
    std::string operator()(const Mapping&) const { return ""; }
  } visitor{formatFloat};
  return std::visit(visitor, v.data);
}

}  // namespace

std::string valueText(const Value& v) { return scalarText(v, text::formatFloatPlain); }

std::string displayText(const Value& v) {
  if (v.isNull()) return "<nil>";
  if (const auto* list = std::get_if<List>(&v.data)) {
    std::string out = "[";
    for (size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out += ' ';
      out += displayText((*list)[i]);
    }
    return out + "]";
  }
  if (const Mapping* m = v.mapping()) {
    std::string out = "map[";
    bool first = true;
    for (const auto& [k, item] : *m) {
      if (!first) out += ' ';
      first = false;
      out += k + ":" + displayText(item);
    }
    return out + "]";
  }
  // Null, lists and mappings have returned by now, so the empty strings `scalarText` gives for
  // them cannot appear here: [1, null] shows as "[1 <nil>]".
  return scalarText(v, text::formatFloatGeneral);
}

}  // namespace tarn::config
