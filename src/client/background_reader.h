#pragma once
// Reading a large body on a thread of its own, so that the transfer goes on
// receiving while what came before is read.

#include <cstddef>
#include <string>
#include <string_view>

#include "client/http_body.h"
#include "util/padded_bytes.h"
#include "util/worker.h"

namespace tarn::client {

// Takes every byte it is offered and hands them on to `inner` a piece at a
// time on a thread of its own, what `inner` leaves of one piece going before
// the next. A body smaller than a piece never starts the thread.
class BackgroundReader final : public BodyReader {
 public:
  explicit BackgroundReader(BodyReader& inner) : inner_(inner) {}
  void announced(size_t length) override { inner_.announced(length); }
  size_t take(std::string_view bytes) override;
  // After the transfer, whose own leftover is `rest`: waits for the thread to
  // be done, and gives what `inner` has left to take, the end of the body.
  PaddedBytes finish(PaddedBytes rest);

 private:
  static constexpr size_t pieceSize = size_t{512} << 10;
  // Room before the bytes that arrive, for what the piece before leaves.
  static constexpr size_t lead = size_t{64} << 10;

  BodyReader& inner_;
  std::string pending_;  // `lead` bytes of room, then what arrived and was not handed on
  std::string reading_;  // handed on, the thread's while a job runs
  size_t from_ = 0;      // where in `reading_` what is left to read begins
  Worker worker_;
};

}  // namespace tarn::client
