#include "client/background_reader.h"

#include <algorithm>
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
  {
    std::unique_lock lock(mutex_);
    peakHeld_ = std::max(peakHeld_, pending_.capacity() + waiting_.capacity() + readingHeld_.load());
    // A thread that stopped on a failure takes no more: starting it again
    // throws the failure here.
    changed_.wait(lock, [this] { return waiting_.empty() || !busy_; });
    if (waiting_.empty()) {
      // The buffer the thread gave back, if any, is filled next.
      std::swap(waiting_, pending_);
      pending_.clear();
    }
    if (busy_) return bytes.size();
    busy_ = true;
  }
  try {
    worker_.post([this] { readWaiting(); });
  } catch (...) {
    std::lock_guard lock(mutex_);
    busy_ = false;
    throw;
  }
  return bytes.size();
}

void BackgroundReader::readWaiting() {
  // However the job ends, the transfer is told it has.
  struct Stopped {
    BackgroundReader& r;
    ~Stopped() {
      {
        std::lock_guard lock(r.mutex_);
        r.busy_ = false;
      }
      r.changed_.notify_all();
    }
  } stopped{*this};
  std::string next;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) return;
      // What was read before goes back, emptied, to be filled again.
      next.clear();
      std::swap(next, waiting_);
    }
    changed_.notify_all();
    // What the last piece left comes first. It mostly fits in the room before
    // the new bytes, so they are read where they lie.
    std::string_view left = std::string_view(reading_).substr(from_);
    if (left.size() <= lead) {
      const size_t start = lead - left.size();
      std::memcpy(next.data() + start, left.data(), left.size());
      from_ = start;
    } else {
      std::string joined;
      joined.reserve(left.size() + next.size() - lead + PaddedBytes::padding);
      joined.append(left);
      joined.append(next, lead);
      next = std::move(joined);
      from_ = 0;
    }
    std::swap(reading_, next);
    // The scanners may read a little past the end.
    reading_.reserve(reading_.size() + PaddedBytes::padding);
    readingHeld_ = reading_.capacity() + next.capacity();
    if (std::this_thread::get_id() != transfer_) ++piecesOnThread_;
    from_ += inner_.take(std::string_view(reading_).substr(from_));
  }
}

PaddedBytes BackgroundReader::finish(PaddedBytes rest) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }
  worker_.finish();
  std::string end = reading_.substr(from_);
  if (!waiting_.empty()) end.append(waiting_, lead);
  if (!pending_.empty()) end.append(pending_, lead);
  end.append(rest.view());
  return PaddedBytes(std::move(end));
}

}  // namespace tarn::client
