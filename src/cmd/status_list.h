#pragma once
// Workspace and health statuses named on the command line, as in
// `--status running,ready`.

#include <string>
#include <string_view>
#include <vector>

namespace tarn::cmd {

struct StatusList {
  std::vector<std::string> items;  // exact texts, in the order given

  bool has(std::string_view status) const;
  std::string joined() const;  // "running, ready"
};

// The comma-separated items of `text`, blanks around each taken off; empty items
// are dropped, so "" is the empty list.
StatusList statusList(std::string_view text);

}  // namespace tarn::cmd
