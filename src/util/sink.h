#pragma once
// Byte sinks for everything the program writes. The standard streams write
// straight to their file descriptors, so a write failure is seen where it happens
// and reported in the usual "write /dev/stdout: <reason>" form.

#include <string>
#include <string_view>

#include "util/error.h"

namespace tarn {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual Status write(std::string_view bytes) = 0;
  // Whether the bytes reach a terminal, which obeys control characters rather
  // than showing them.
  virtual bool terminal() const { return false; }
};

Sink& stdoutSink();
Sink& stderrSink();

// Collects what is written; for tests and for building request bodies.
class StringSink : public Sink {
 public:
  Status write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

// A sink on a file descriptor; `name` appears in write failures.
class FdSink : public Sink {
 public:
  FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Status write(std::string_view bytes) override;
  bool terminal() const override;

 private:
  int fd_;
  std::string name_;
};

}  // namespace tarn
