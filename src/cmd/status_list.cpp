/*
 * Splits a comma-separated text into trimmed items, tests a status against them by exact,
 * case-sensitive match and joins them again.
 */
#include "cmd/status_list.h"

#include <algorithm>

#include "util/ascii.h"

namespace tarn::cmd {

bool StatusList::has(std::string_view status) const {
  return std::find(items.begin(), items.end(), status) != items.end();
}

std::string StatusList::joined() const {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

StatusList statusList(std::string_view text) {
  StatusList list;
  for (size_t start = 0; start <= text.size();) {
    size_t comma = std::min(text.find(',', start), text.size());
    std::string_view item = trim(text.substr(start, comma - start));
    if (!item.empty()) list.items.emplace_back(item);
    // Without a further comma this steps past the end and stops the loop; "a,,b" gives a and b.
    start = comma + 1;
  }
  return list;
}

}  // namespace tarn::cmd
