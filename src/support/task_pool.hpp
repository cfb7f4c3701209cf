// A small fixed pool of worker threads for slow commands.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velix {

/// Runs queued tasks on a fixed number of threads, in submission order per thread. The destructor lets the tasks
/// that run finish and, as chosen, runs or drops the ones still queued, then joins the threads.
class TaskPool {
 public:
  /// What the destructor does with tasks still queued.
  enum class AtShutdown { run_queued, drop_queued };

  /// Starts `threads` workers (at least one).
  explicit TaskPool(std::size_t threads, AtShutdown at_shutdown = AtShutdown::run_queued);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  /// Queues `task`; a task that throws is ended there and does not stop its worker.
  void submit(std::function<void()> task);
  /// Blocks until the queue is empty and no task runs.
  void wait_idle();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  AtShutdown at_shutdown_;
  std::vector<std::thread> threads_;
};

}  // namespace velix
