// Work handed in on the UI thread that may run elsewhere and is finished on the UI thread in the order it came.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "bridge/invoke.hpp"
#include "support/task_pool.hpp"

namespace velix {

/// Runs each piece of work now or on a pool and its finishing step on the UI thread, every finishing step after
/// those of the work handed in before it. Used on the UI thread only; what a pool worker finishes after this
/// object is gone is dropped.
class OrderedWork {
 public:
  /// What runs on the UI thread once the work is done.
  using Finish = std::function<void()>;
  /// The work itself; returns its finishing step.
  using Work = std::function<Finish()>;

  /// `pool` must outlive this object.
  OrderedWork(UiThread ui, TaskPool& pool);
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  /// True when nothing handed in waits: work done now may then finish at once, ahead of nothing.
  [[nodiscard]] bool idle() const { return state_->queue.empty(); }
  /// How many pieces of work handed in have not finished yet.
  [[nodiscard]] std::size_t waiting() const { return state_->queue.size(); }
  /// Runs `work` on the pool when `off_thread`, else now, and its finishing step in order.
  void run(Work work, bool off_thread);

 private:
  struct Entry {
    Finish finish;
    bool done = false;
  };
  struct State {
    std::deque<std::shared_ptr<Entry>> queue;
    bool draining = false;
  };
  static void drain(State& state);

  UiThread ui_;
  TaskPool& pool_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velix
