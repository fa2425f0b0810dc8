#pragma once
// An executor for tests of threaded bridge work.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "dispatcher.h"
#include "worker_pool.h"

namespace quill::testing_support {

// Worker commands on a real pool; "main thread" tasks wait in a queue until
// the test's thread runs them with pump_until.
struct ThreadedExecutor final : Executor {
  explicit ThreadedExecutor(unsigned workers) : pool(workers) {}
  WorkerPool pool;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> main_tasks;
  void post_main(std::function<void()> t) override {
    {
      std::lock_guard l(m);
      main_tasks.push_back(std::move(t));
    }
    cv.notify_all();
  }
  void post_worker(std::function<void()> t) override { pool.post(std::move(t)); }
  // Runs main-thread tasks until `done` holds; false when `limit` passes first.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock l(m);
        if (!cv.wait_until(l, deadline, [&] { return !main_tasks.empty(); })) return done();
        task = std::move(main_tasks.front());
        main_tasks.pop_front();
      }
      task();
    }
    return true;
  }
};

}  // namespace quill::testing_support
