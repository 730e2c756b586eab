/*
 * Hands strerror's text to lowerFirst, so it can follow a colon.
 */
#include "util/errno_text.h"

#include <cstring>

#include "util/ascii.h"

namespace tarn {

std::string errnoText(int err) { return lowerFirst(std::strerror(err)); }

}  // namespace tarn
