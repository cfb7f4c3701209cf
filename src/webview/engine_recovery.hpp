// When the window reloads after an engine process dies, and when it stops trying: one rule for both editions.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace velix::webview {

/// Counts the deaths of the engine's processes (the web content process, the network process) and decides what
/// the window does after each one: reload the document it showed, or give up and show the "stopped working" page
/// once the engine keeps dying.
class EngineRecovery {
 public:
  enum class Action { reload, give_up };

  /// This many deaths within `span` make the window give up.
  static constexpr std::size_t deaths_to_give_up = 3;
  static constexpr std::chrono::steady_clock::duration span = std::chrono::minutes(1);

  /// Records a death at `now`: reload while fewer than three deaths fall within the minute that ends at `now`.
  [[nodiscard]] Action on_process_death(std::chrono::steady_clock::time_point now);

  /// Forgets every death: the user asked to try again.
  void reset();

 private:
  // The latest deaths, oldest first; only the first `count_` are set.
  std::array<std::chrono::steady_clock::time_point, deaths_to_give_up> deaths_{};
  std::size_t count_ = 0;
};

/// The page the window shows once it gives up: the app stopped working, and a button that loads `retry_url` (the
/// document the window showed) again. A whole HTML document with no script, `retry_url` escaped for its attribute.
[[nodiscard]] std::string stopped_working_page(std::string_view retry_url);

}  // namespace velix::webview
