/*
 * Hands jobs one at a time to a lazily started thread through the single slot `job_`, which
 * `mutex_` guards. The slot stays filled until its job has ended, so an empty slot means the
 * worker is idle. Callers and the thread wait on the same condition variable for opposite states,
 * hence `notify_all` on both sides. An exception travels back in `failure_` and is cleared as it
 * is rethrown, so it surfaces once.
 */
#include "util/worker.h"

#include <exception>
#include <utility>

namespace tarn {

Worker::~Worker() {
  if (!running_) return;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
    stopping_ = true;
  }
  changed_.notify_all();
  pthread_join(thread_, nullptr);
}

void Worker::post(std::function<void()> job) {
  if (!started_) {
    started_ = true;
    // Without a thread, jobs run in the caller, one after the other all the same.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
      pthread_attr_setstacksize(&attributes, stackSize);
      auto body = [](void* self) -> void* {
        static_cast<Worker*>(self)->run();
        return nullptr;
      };
      running_ = pthread_create(&thread_, &attributes, body, this) == 0;
      pthread_attr_destroy(&attributes);
    }
  }
  if (!running_) {
    // Rethrowing comes first, so the new job is dropped, not run, as on the threaded path.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    try {
      job();
    } catch (...) {
      failure_ = std::current_exception();
    }
    return;
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    job_ = std::move(job);
  }
  changed_.notify_all();
}

void Worker::wait() {
  if (!running_) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !job_; });
}

void Worker::finish() {
  wait();
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Worker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return job_ || stopping_; });
    if (!job_) return;
    // The job runs unlocked; `post` leaves `job_` alone until it is empty.
    lock.unlock();
    try {
      job_();
    } catch (...) {
      // Given to the caller in its own thread, as if the job had run there.
      lock.lock();
      failure_ = std::current_exception();
      lock.unlock();
    }
    lock.lock();
    // Emptied only after `failure_` is stored, so a caller woken by the empty slot finds the
    // failure.
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace tarn
