#pragma once
// Byte sinks for everything the program writes. The standard streams write
// straight to their file descriptors, so a write failure is seen where it happens
// and reported in the usual "write /dev/stdout: <reason>" form.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tarn {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual Status write(std::string_view bytes) = 0;
  // Whether the bytes reach a terminal, which obeys control characters rather
  // than showing them.
  virtual bool terminal() const { return false; }
  // Whether tarn's own colours may be written into the bytes (the settings
  // decide; see cmd/look.h).
  virtual bool color() const { return false; }
  // The file descriptor the bytes go to, or -1 when there is none.
  virtual int fd() const { return -1; }
};

Sink& stdoutSink();
Sink& stderrSink();

// Puts /dev/null on each of descriptors 0-2 that is closed, so that no socket or
// file opened later takes its number and receives what was meant for the
// stream; the sink of a stream that was closed fails every write with "bad file
// descriptor". Called first thing at start-up.
void reserveClosedStandardStreams();

// Collects what is written; for tests and for building request bodies.
class StringSink : public Sink {
 public:
  Status write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

// Collects what is written in one piece of memory, as StringSink does, but
// the size expected is taken at once, mostly in huge pages (see HeldSink).
class HugeTextSink : public Sink {
 public:
  Status write(std::string_view bytes) override;
  std::string_view text() const { return {data_.get(), size_}; }
  // It will most likely hold `bytes`: nine tenths of them are in huge pages.
  // Only before the first write.
  void expect(size_t bytes);

 private:
  struct Free {
    void operator()(char* p) const;
  };
  void moveTo(size_t capacity);
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Holds what is written until `passOn` writes it to another sink, in blocks
// that never move as it grows, so holding a large output costs its size once.
class HeldSink : public Sink {
 public:
  Status write(std::string_view bytes) override;
  // The bytes held from `begin` up to `end`.
  Status passOn(Sink& to, size_t begin, size_t end) const;
  size_t size() const { return size_; }
  // It will most likely hold at least `bytes`: the blocks that lie wholly
  // within them are backed by huge pages where the system allows, which are
  // taken and given back with a five-hundredth of the faults. The block past
  // them, where it ends, is not, so no memory is taken past what it holds;
  // should it end sooner, at most the rest of one huge page is.
  void expect(size_t bytes) { hugeUpTo_ = std::min(bytes, maxHuge); }
  // One huge page: the smaller the blocks, the more of a lane's share lies
  // wholly within what it expects.
  static constexpr size_t blockSize = size_t{2} << 20;

 private:
  struct Free {
    void operator()(char* p) const;
  };
  std::vector<std::unique_ptr<char, Free>> blocks_;
  size_t size_ = 0;
  // Huge pages pay for the first tens of megabytes; beyond, the system has to
  // put them together, which costs more than it saves.
  static constexpr size_t maxHuge = size_t{32} << 20;
  size_t hugeUpTo_ = 0;
};

// Passes writes on to another sink and keeps the first failure; after it, it
// writes nothing more, so what did arrive has no hole in it. A run's output goes
// through one and the run fails with its failure, so no command can report
// success over output that was lost.
class CheckedSink : public Sink {
 public:
  explicit CheckedSink(Sink& to) : to_(to) {}
  Status write(std::string_view bytes) override;
  bool terminal() const override { return to_.terminal(); }
  int fd() const override { return to_.fd(); }
  const Status& failure() const { return failure_; }

 private:
  Sink& to_;
  Status failure_;
};

// A sink on a file descriptor; `name` appears in write failures. Whether the
// descriptor is a terminal is asked once, when the sink is made: writers ask
// it for every piece they write.
class FdSink : public Sink {
 public:
  FdSink(int fd, std::string name);
  Status write(std::string_view bytes) override;
  bool terminal() const override { return terminal_; }
  int fd() const override { return fd_; }

 private:
  int fd_;
  std::string name_;
  bool terminal_;
};

}  // namespace tarn
