#pragma once
// The answers of the large lists, encoded once for each version of the state and
// shared by every request that sends them. An answer copied into each response
// would be held once per request in flight, and each worker's allocator would
// keep the copies it last made: tens of megabytes per thread, for good.

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "text/json_writer.h"

namespace demo {

// One version of a list's answer: its JSON, and the gzip of it, made when a
// client first asks for that.
class SharedAnswer {
 public:
  explicit SharedAnswer(std::string json) : json_(std::move(json)) {}
  const std::string& json() const { return json_; }
  const std::string& gzipped() const;

 private:
  std::string json_;
  mutable std::once_flag gzipOnce_;
  mutable std::string gzipped_;
};

// The answer of the latest version asked for. Used under the lock of the state
// whose version it is.
class EncodedList {
 public:
  // The answer at `version`: the one at hand, or a new one written by `encode`.
  std::shared_ptr<const SharedAnswer> at(uint64_t version,
                                         const std::function<void(tarn::text::JsonWriter&)>& encode);

 private:
  uint64_t version_ = 0;
  std::shared_ptr<const SharedAnswer> answer_;
};

// Sends `answer` from where it lies, gzipped when the request accepts that (the
// routes take that offer away unless the platform compresses).
void send(const httplib::Request& req, httplib::Response& res, std::shared_ptr<const SharedAnswer> answer);

}  // namespace demo
