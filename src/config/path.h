#pragma once
// Lexical path handling for configuration files: nothing here touches the disk
// except `absolutePath`, which asks for the working folder.

#include <string>
#include <string_view>

namespace tarn::config {

// Repeated separators, "." and ".." elements resolved, no trailing separator;
// "" becomes ".", and ".." above the root stays at the root.
std::string cleanPath(std::string_view path);

// `folder` + "/" + `name`, cleaned.
std::string joinPath(std::string_view folder, std::string_view name);

// A relative path made absolute against the working folder, then cleaned.
std::string absolutePath(std::string_view path);

// Everything before the last "/" ("." when there is none, "/" for a file at the root).
std::string parentFolder(std::string_view path);

}  // namespace tarn::config
