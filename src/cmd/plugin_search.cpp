/*
 * Finds plugin files in the absolute folders of PATH. One function lists all of them, including
 * those that may not be executed, and the other resolves a single word to the path to run. Both
 * walk the same folders in the same order, so the listing and the lookup agree on which file comes
 * first.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "cmd/plugins.h"
#include "util/env.h"

namespace tarn::cmd {
namespace {

// The absolute folders of PATH, in order, each once.
std::vector<std::string> searchFolders() {
  std::vector<std::string> folders;
  const std::string path = envOr("PATH", "");
  // For "/a:b:/a", the relative "b" and the repeated "/a" are dropped, leaving "/a". An empty
  // entry is dropped as well, since it has no leading slash.
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(':', start), path.size());
    std::string folder = path.substr(start, end - start);
    // A folder named twice holds its files once.
    if (folder.starts_with('/') && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
    start = end + 1;
  }
  return folders;
}

// stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Folders can pass this test too, so pluginPath pairs it with isRegularFile.
bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace

std::vector<PluginFile> pluginFiles() {
  std::vector<PluginFile> files;
  for (const std::string& folder : searchFolders()) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    std::vector<PluginFile> here;
    while (const dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (!name.starts_with(pluginPrefix) || name.size() == pluginPrefix.size()) continue;
      std::string path = folder + "/" + std::string(name);
      if (!isRegularFile(path)) continue;
      here.push_back({std::string(name.substr(pluginPrefix.size())), path, isExecutable(path)});
    }
    ::closedir(dir);
    // readdir promises no order. Sorting inside each folder makes the listing stable and leaves
    // the precedence between folders alone.
    std::sort(here.begin(), here.end(),
              [](const PluginFile& a, const PluginFile& b) { return a.word < b.word; });
    files.insert(files.end(), here.begin(), here.end());
  }
  return files;
}

std::optional<std::string> pluginPath(std::string_view word) {
  if (word.empty() || word.find('/') != std::string_view::npos) return std::nullopt;
  for (const std::string& folder : searchFolders()) {
    std::string path = folder + "/" + std::string(pluginPrefix) + std::string(word);
    if (isRegularFile(path) && isExecutable(path)) return path;
  }
  return std::nullopt;
}

}  // namespace tarn::cmd
