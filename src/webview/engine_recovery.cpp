// The engine recovery rule: three deaths within a minute end the reloading.
#include "webview/engine_recovery.hpp"

#include <algorithm>

namespace velix::webview {

EngineRecovery::Action EngineRecovery::on_process_death(std::chrono::steady_clock::time_point now) {
  // Deaths a minute old or more no longer count.
  const auto* first_recent =
      std::find_if(deaths_.begin(), deaths_.begin() + count_, [now](auto death) { return now - death < span; });
  const auto dropped = static_cast<std::size_t>(first_recent - deaths_.begin());
  std::move(deaths_.begin() + dropped, deaths_.begin() + count_, deaths_.begin());
  count_ -= dropped;
  if (count_ == deaths_.size()) {
    // Full of recent deaths: the oldest makes room, so the list keeps the latest ones.
    std::move(deaths_.begin() + 1, deaths_.end(), deaths_.begin());
    --count_;
  }
  deaths_[count_++] = now;
  return count_ >= deaths_to_give_up ? Action::give_up : Action::reload;
}

void EngineRecovery::reset() { count_ = 0; }

}  // namespace velix::webview
