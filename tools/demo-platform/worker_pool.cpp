#include "worker_pool.h"

#include <thread>

namespace demo {

WorkerPool::WorkerPool(size_t least, size_t most, std::chrono::milliseconds linger)
    : least_(least), most_(most), linger_(linger) {
  std::lock_guard lock(mu_);
  while (workers_ < least_) start();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::start() {
  ++workers_;
  ++idle_;
  // Detached: a worker that ends tells the pool so, and nothing else joins it.
  std::thread([this] { work(); }).detach();
}

void WorkerPool::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(fn));
  if (idle_ < jobs_.size() && workers_ < most_) start();
  wake_.notify_one();
}

void WorkerPool::shutdown() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return workers_ == 0; });
}

void WorkerPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    bool woken = wake_.wait_for(lock, linger_, [this] { return !jobs_.empty() || stopping_; });
    if (jobs_.empty() && (stopping_ || (!woken && workers_ > least_))) break;
    if (jobs_.empty()) continue;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    lock.unlock();
    job();
    job = nullptr;  // what it held goes before the worker waits again
    lock.lock();
    ++idle_;
  }
  --idle_;
  --workers_;
  // Notified under the lock: once the pool sees no workers, it may be gone.
  ended_.notify_all();
}

}  // namespace demo
