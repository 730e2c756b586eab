/*
 * Checks a Worker from the side of the code that posts: jobs run one at a time and in order, wait
 * and finish return after them, and what a job throws comes out of a later finish or post.
 */
#include "util/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace tarn {
namespace {

TEST(Worker, RunsOneJobAtATimeInTheOrderPosted) {
  // Declared outside the worker's scope so that they outlive its jobs, and read only once the
  // worker is gone.
  std::vector<int> done;
  std::atomic<int> running{0};
  bool overlapped = false;
  {
    Worker worker;
    for (int i = 0; i < 50; ++i) {
      worker.post([&, i] {
        // fetch_add returns the value before the addition, so anything but 0 means that another
        // job had not yet reached its fetch_sub.
        overlapped |= running.fetch_add(1) != 0;
        if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        done.push_back(i);
        running.fetch_sub(1);
      });
    }
    // Leaving the scope waits for the last job.
  }
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(done.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(done[static_cast<size_t>(i)], i);
}

TEST(Worker, WaitReturnsOnceTheJobHasEnded) {
  Worker worker;
  std::atomic<bool> ended{false};
  worker.post([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended = true;
  });
  worker.wait();
  EXPECT_TRUE(ended);
}

TEST(Worker, WhatAJobThrowsIsThrownToTheCaller) {
  Worker worker;
  worker.post([] { throw std::bad_alloc(); });
  EXPECT_THROW(worker.finish(), std::bad_alloc);
  // Thrown once; the worker goes on.
  bool ran = false;
  worker.post([&] { ran = true; });
  worker.finish();
  EXPECT_TRUE(ran);
  worker.post([] { throw std::bad_alloc(); });
  // Must not throw itself: the failure is kept for the post that follows.
  worker.wait();
  EXPECT_THROW(worker.post([] {}), std::bad_alloc);
}

TEST(Worker, WithoutAThreadJobsRunInTheCallerAndFailuresComeAsWithOne) {
  for (bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread ? "own thread" : "in the caller");
    Worker worker(ownThread);
    std::thread::id ranOn;
    worker.post([&] { ranOn = std::this_thread::get_id(); });
    worker.finish();
    EXPECT_EQ(ranOn == std::this_thread::get_id(), !ownThread);
    // The post of a failing job returns; the next one throws and its job does not run.
    EXPECT_NO_THROW(worker.post([] { throw std::bad_alloc(); }));
    bool ran = false;
    EXPECT_THROW(worker.post([&] { ran = true; }), std::bad_alloc);
    EXPECT_FALSE(ran);
    // The post that threw used up the earlier failure, so finish needs a new one.
    worker.post([] { throw std::bad_alloc(); });
    EXPECT_THROW(worker.finish(), std::bad_alloc);
    EXPECT_NO_THROW(worker.finish());
  }
}

}  // namespace
}  // namespace tarn
