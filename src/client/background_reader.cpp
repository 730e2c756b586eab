#include "client/background_reader.h"

#include <cstring>
#include <utility>

namespace tarn::client {

size_t BackgroundReader::take(std::string_view bytes) {
  if (pending_.empty()) {
    // Room for what the last piece leaves, and for pieces that overshoot.
    pending_.reserve(lead + 2 * pieceSize + PaddedBytes::padding);
    pending_.assign(lead, '\0');
  }
  pending_.append(bytes);
  if (pending_.size() - lead < pieceSize) return bytes.size();
  worker_.wait();
  // What the last piece left comes first. It mostly fits in the room before
  // the new bytes, so they are handed over where they lie.
  std::string_view left = std::string_view(reading_).substr(from_);
  if (left.size() <= lead) {
    const size_t start = lead - left.size();
    std::memcpy(pending_.data() + start, left.data(), left.size());
    std::swap(reading_, pending_);
    from_ = start;
  } else {
    reading_.erase(0, from_);
    reading_.append(pending_, lead);
    from_ = 0;
  }
  pending_.clear();
  // The scanners may read a little past the end.
  reading_.reserve(reading_.size() + PaddedBytes::padding);
  worker_.post([this] { from_ += inner_.take(std::string_view(reading_).substr(from_)); });
  return bytes.size();
}

PaddedBytes BackgroundReader::finish(PaddedBytes rest) {
  worker_.finish();
  std::string end = reading_.substr(from_);
  if (!pending_.empty()) end.append(pending_, lead);
  end.append(rest.view());
  return PaddedBytes(std::move(end));
}

}  // namespace tarn::client
