#include "util/errno_text.h"

#include <cctype>
#include <cstring>

namespace tarn {

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace tarn
