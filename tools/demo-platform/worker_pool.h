#pragma once
// The server's workers, as many as the connections open need. The server library
// hands each accepted connection to its task queue, and the worker that takes it
// keeps it for as long as the client keeps it alive: a fixed pool would either
// hold a hundred idle threads or make the hundred-and-first client wait.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace demo {

class WorkerPool : public httplib::TaskQueue {
 public:
  // Keeps `least` workers, starts more as connections wait, up to `most`, and ends
  // those beyond `least` that found nothing to do for `linger`.
  WorkerPool(size_t least, size_t most, std::chrono::milliseconds linger);
  ~WorkerPool() override;

  void enqueue(std::function<void()> fn) override;
  // Runs what was queued, then ends every worker and waits for them.
  void shutdown() override;

 private:
  void start();  // under the lock
  void work();

  const size_t least_, most_;
  const std::chrono::milliseconds linger_;
  std::mutex mu_;
  std::condition_variable wake_, ended_;
  std::deque<std::function<void()>> jobs_;
  size_t workers_ = 0, idle_ = 0;
  bool stopping_ = false;
};

}  // namespace demo
