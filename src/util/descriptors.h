#pragma once
// How many more files and sockets the process may open before its descriptor
// limit refuses them.

#include <cstddef>

namespace tarn {

// The soft limit on descriptors less those open now (as many as the limit
// allows when it is unlimited or cannot be read).
size_t freeDescriptors();

}  // namespace tarn
