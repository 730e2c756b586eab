#include "client/background_reader.h"

#include <utility>

namespace tarn::client {

size_t BackgroundReader::take(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() < pieceSize) return bytes.size();
  if (!worker_) {
    worker_.emplace();
  } else {
    worker_->wait();
  }
  // What the last piece left comes first; the scanners may read a little past
  // the end, so room follows.
  reading_.reserve(reading_.size() + pending_.size() + PaddedBytes::padding);
  reading_.append(pending_);
  pending_.clear();
  worker_->post([this] { reading_.erase(0, inner_.take(reading_)); });
  return bytes.size();
}

PaddedBytes BackgroundReader::finish(PaddedBytes rest) {
  if (worker_) worker_->finish();
  std::string end = std::move(reading_);
  end.append(pending_);
  end.append(rest.view());
  return PaddedBytes(std::move(end));
}

}  // namespace tarn::client
