#pragma once
// Reading a large body on a thread of its own, so that the transfer goes on
// receiving while what came before is read.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "client/http_body.h"
#include "util/padded_bytes.h"
#include "util/worker.h"

namespace tarn::client {

// Takes every byte it is offered and hands them on to `inner` a piece at a
// time on a thread of its own, what `inner` leaves of one piece going before
// the next. One piece may wait while one is read: the thread goes on to it
// as soon as it is done with the one before, without waiting for the
// transfer to wake up. A body smaller than a piece never starts the thread.
class BackgroundReader final : public BodyReader {
 public:
  explicit BackgroundReader(BodyReader& inner) : inner_(inner) {}
  void announced(size_t length) override { inner_.announced(length); }
  size_t take(std::string_view bytes) override;
  // After the transfer, whose own leftover is `rest`: waits for the thread to
  // be done, and gives what `inner` has left to take, the end of the body.
  PaddedBytes finish(PaddedBytes rest);
  // After finish: the pieces read on the thread, and the most bytes held at once.
  size_t piecesOnThread() const { return piecesOnThread_; }
  size_t peakHeld() const { return peakHeld_; }

 private:
  static constexpr size_t pieceSize = size_t{512} << 10;
  // Room before the bytes that arrive, for what the piece before leaves.
  static constexpr size_t lead = size_t{64} << 10;

  // The thread's job: reads the waiting pieces until none is left.
  void readWaiting();

  BodyReader& inner_;
  std::string pending_;  // the transfer's: `lead` bytes of room, then what arrived and was not handed on
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string waiting_;  // a piece handed on and not yet read, laid out as `pending_`; or empty
  bool busy_ = false;    // whether the thread has a job
  std::string reading_;  // the thread's while it has a job: the piece being read
  size_t from_ = 0;      // where in `reading_` what is left to read begins
  std::atomic<size_t> readingHeld_{0};  // the capacity of `reading_`, as the thread last set it
  size_t piecesOnThread_ = 0;           // the thread's while it has a job
  const std::thread::id transfer_ = std::this_thread::get_id();
  size_t peakHeld_ = 0;  // the transfer's
  Worker worker_;
};

}  // namespace tarn::client
