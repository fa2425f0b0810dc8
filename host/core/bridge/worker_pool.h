#pragma once
// A fixed set of threads that run the asynchronous bridge commands.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quill {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();  // runs what is queued, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

  // Waits until no task is queued or running, but not past `deadline`.
  // True when the pool is idle. At close, a task that does not end in time
  // (a file on a hung mount) must not keep the program from exiting.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  unsigned running_ = 0;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quill
