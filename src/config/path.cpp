/*
 * Normalises paths purely as text, so "a/link/.." becomes "a" wherever the link leads. `cleanPath`
 * does the work for joined and absolute paths alike, while `parentFolder` only cuts its argument
 * and does not clean it.
 */
#include "config/path.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

namespace tarn::config {

std::string cleanPath(std::string_view path) {
  bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." takes away the element before it, unless that is itself a ".." that was kept. For
      // "a/../../b", a is added and removed, the second ".." stays and the result is "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

std::string absolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  std::string cwd;
  // ERANGE means the buffer is too small for the folder's name, so the size doubles until it fits.
  for (size_t size = 256;; size *= 2) {
    cwd.resize(size);
    if (::getcwd(cwd.data(), size) != nullptr) {
      // Drops the terminator and the unused rest of the buffer, which would otherwise end up
      // inside the joined path.
      cwd.resize(cwd.find('\0'));
      break;
    }
    if (errno != ERANGE) {
      // Without a working folder the path stays relative, which every file
      // operation still resolves the same way.
      return cleanPath(path);
    }
  }
  return joinPath(cwd, path);
}

std::string parentFolder(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace tarn::config
