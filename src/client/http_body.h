#pragma once
// The body of one response as the program keeps it. A platform decides what it
// sends, so nothing it sends may cost more than the program chose to spend: one
// layer of gzip (the only coding asked for) is undone, any other coding is kept
// as it came; the kept bytes have a ceiling; the exchange's deadline holds
// while they are inflated; a head that contradicts itself is refused.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tarn::client {

// The environment variable that sets the ceiling: a byte count, optionally with
// a binary unit ("1500000", "512M", "4GiB"). Unset or empty: 1 GiB.
inline constexpr const char* bodyCeilingVariable = "TARN_MAX_RESPONSE_BODY";
inline constexpr size_t defaultBodyCeiling = size_t{1} << 30;

// The ceiling that variable's value `set` names; "" names the default. The
// same form sets other ceilings of bodies (`variable`, named in the failure).
Result<size_t> parseBodyCeiling(std::string_view set, std::string_view variable = bodyCeilingVariable);

// A size as people write it: "1 GiB", "512 MiB", "3 KiB", else "1500 bytes".
std::string sizeText(size_t bytes);

// Takes a successful answer's body as it arrives, instead of its being kept
// whole: each time more bytes come, `take` is offered all that arrived and was
// not taken yet (padding follows them) and says how many at the front it took.
// What it leaves is the response body once the transfer ends.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The length the head announced, before any bytes.
  virtual void announced(size_t length) = 0;
  virtual size_t take(std::string_view bytes) = 0;
};

class ResponseBody {
 public:
  using Clock = std::chrono::steady_clock;
  ResponseBody();
  // `padding`: spare capacity kept after the bytes at all times. `inFlight`,
  // when given, counts the bytes of every body not yet finished that shares it:
  // together they stay under the ceiling too, so many exchanges at once cost no
  // more memory than one may.
  // `reader`, when given, takes the bytes of a 2xx answer as they arrive.
  ResponseBody(size_t ceiling, size_t padding, Clock::time_point deadline, size_t* inFlight = nullptr,
               BodyReader* reader = nullptr);
  ~ResponseBody();
  ResponseBody(ResponseBody&&) noexcept;
  ResponseBody& operator=(ResponseBody&&) noexcept;

  // A response head has ended with this status and these fields, each one's
  // values joined by commas as one line would carry them ("" when absent). An
  // interim head (1xx) is followed by another and changes nothing. False
  // refuses the response; `refusal` says why.
  bool headEnd(int status, std::string_view contentEncoding, std::string_view contentLength);
  // Bytes of the body as they arrive. False stops the transfer: `refusal` or
  // `cut` says why.
  bool append(std::string_view data);
  // After the transfer; `complete`: it ended without a fault of its own.
  void finish(bool complete);
  // The bytes of the body so far, taken ones included.
  size_t size() const { return taken_ + bytes.size(); }

  // What arrived and was not taken.
  std::string bytes;
  // Set when the response is not accepted at all: the exchange fails with it.
  std::string refusal;
  // Set when the body ended early ("read body: ..."): `bytes` is what arrived.
  std::string cut;

 private:
  struct Inflater;
  bool keep(const char* data, size_t len);

  // This body's bytes in a shared count, given back when it is finished or dropped.
  class Counted {
   public:
    explicit Counted(size_t* total) : total_(total) {}
    Counted(Counted&& o) noexcept;
    Counted& operator=(Counted&& o) noexcept;
    ~Counted() { release(); }
    size_t others() const { return total_ ? *total_ - mine_ : 0; }
    void add(size_t n);
    void release();

   private:
    size_t* total_;
    size_t mine_ = 0;
  };

  size_t ceiling_;
  size_t padding_;
  BodyReader* reader_;
  bool reading_ = false;  // the reader takes this answer's bytes
  size_t taken_ = 0;
  Clock::time_point deadline_;
  std::unique_ptr<Inflater> inflater_;
  Counted counted_;
};

}  // namespace tarn::client
