// Work finished on the UI thread in the order it was handed in.
#include "bridge/ordered_work.hpp"

namespace velix {

OrderedWork::OrderedWork(UiThread ui, TaskPool& pool) : ui_(ui), pool_(pool) {}

void OrderedWork::run(Work work, bool off_thread) {
  auto entry = std::make_shared<Entry>();
  state_->queue.push_back(entry);
  if (!off_thread) {
    entry->finish = work();
    entry->done = true;
    drain(*state_);
    return;
  }
  pool_.submit([ui = ui_, weak = std::weak_ptr<State>(state_), entry, work = std::move(work)]() mutable {
    Finish finish = work();
    ui.run([weak = std::move(weak), entry = std::move(entry), finish = std::move(finish)]() mutable {
      const auto state = weak.lock();
      if (!state) return;
      entry->finish = std::move(finish);
      entry->done = true;
      drain(*state);
    });
  });
}

// A finishing step may hand in more work: the loop that runs already takes it in turn.
void OrderedWork::drain(State& state) {
  if (state.draining) return;
  state.draining = true;
  while (!state.queue.empty() && state.queue.front()->done) {
    const auto entry = std::move(state.queue.front());
    state.queue.pop_front();
    if (entry->finish) entry->finish();
  }
  state.draining = false;
}

}  // namespace velix
