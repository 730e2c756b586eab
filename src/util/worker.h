#pragma once
// A thread of its own that runs one job at a time, so that a job can go on
// while its caller gets the next one ready.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace tarn {

class Worker {
 public:
  // The thread starts with the first job; without `ownThread`, or without a
  // thread to be had, each job runs in `post` itself, and what it throws is
  // thrown all the same by the next post or finish.
  explicit Worker(bool ownThread = true) : started_(!ownThread) {}
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Waits for the job before to end, then starts `job` and returns. What a
  // job throws is thrown in the caller's thread by the next post or finish.
  void post(std::function<void()> job);
  // Waits for the job at hand, if any, to end.
  void wait();
  // Waits, then throws what a job threw, if one did.
  void finish();
  // Whether jobs run on a thread of its own: false before the first job, and
  // when they run in `post`.
  bool threaded() const { return running_; }

 private:
  void run();
  // The jobs read and write flat data, never recursing deeply: a small stack
  // leaves the address space to the data, which matters under a tight limit
  // on it (ulimit -v).
  static constexpr size_t stackSize = size_t{2} << 20;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  bool started_ = false;  // the caller's alone
  bool running_ = false;  // whether `thread_` was started; the caller's alone
  pthread_t thread_{};
};

}  // namespace tarn
