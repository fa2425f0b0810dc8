/*
 * Checks that waiting for idle gives up at its deadline and succeeds once the tasks are done, with
 * one task held at a gate.
 */
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace quill {
namespace {

TEST(WorkerPool, WaitingForIdleIsBounded) {
  WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> done{0};
  pool.post([gate, &done] {
    gate.wait();
    ++done;
  });
  // The gated task holds one of the two workers, so the other is free for these.
  for (int i = 0; i < 3; ++i) pool.post([&done] { ++done; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.wait_idle(start + std::chrono::milliseconds(100))) << "a task is still running";
  // The bound is far above 100 ms, so a busy machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the wait ends at its deadline";
  release.set_value();
  EXPECT_TRUE(pool.wait_idle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(done, 4);
  EXPECT_TRUE(pool.wait_idle(std::chrono::steady_clock::now())) << "an idle pool answers at once";
}

}  // namespace
}  // namespace quill
