#pragma once
// A thread of its own that runs one job at a time, so that a job can go on
// while its caller gets the next one ready.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tarn {

class Worker {
 public:
  // The thread starts with the first job; without a thread to be had, each
  // job runs in `post` itself.
  Worker() = default;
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

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  bool started_ = false;  // the caller's alone
  std::thread thread_;
};

}  // namespace tarn
