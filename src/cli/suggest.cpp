/*
 * Compares the typed word with the name of each available child command and returns the near ones
 * as a ready-made block, names spelled as registered.
 */
#include "cli/suggest.h"

#include <algorithm>
#include <vector>

#include "cli/find.h"
#include "util/ascii.h"

namespace tarn::cli {

namespace {

// Insertions, deletions and substitutions, each counting 1.
size_t editDistance(const std::string& a, const std::string& b) {
  // A single row serves as the whole table: after pass i, row[j] is the cost of turning the first
  // i characters of a into the first j of b.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string suggestionBlock(const Command& cmd, std::string_view typed) {
  std::string want = asciiLower(typed);
  std::string lines;
  for (const Command* child : cmd.children) {
    if (!isAvailable(*child)) continue;
    std::string name = asciiLower(child->name());
    // An empty word begins every name, so it lists all available children.
    if (editDistance(want, name) > 2 && name.rfind(want, 0) != 0) continue;
    lines += '\t';
    lines += child->name();
    lines += '\n';
  }
  return lines.empty() ? "" : "\n\nDid you mean this?\n" + lines;
}

}  // namespace tarn::cli
