#pragma once
// The operating system's reason for an errno value, in lower case as messages
// here are written ("no such file or directory", "bad file descriptor").

#include <string>

namespace tarn {

std::string errnoText(int err);

}  // namespace tarn
