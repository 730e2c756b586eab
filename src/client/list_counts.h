#pragma once
// What reading a list took, so that tests can see its quicker ways taken: they
// change no byte of what is read, only how soon.

#include <cstddef>

namespace tarn::client {

struct ListCounts {
  size_t partsAccepted = 0;   // side parts whose guessed boundary the part before confirmed
  size_t partsRejected = 0;   // side parts read again in one go
  size_t piecesOnThread = 0;  // pieces the background reader read on its thread
  size_t peakHeld = 0;        // the most bytes the background reader held at once
};

}  // namespace tarn::client
