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

std::string stopped_working_page(std::string_view retry_url) {
  std::string escaped;
  for (const char c : retry_url) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  // The style keeps to the local pages' colours; the button is a link so the page needs no script.
  return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>NUBO stopped working</title>
<style>
:root { font-family: Inter, Avenir, Helvetica, Arial, sans-serif; color: #0f0f0f; background: #f6f6f6; }
main { padding-top: 20vh; display: flex; flex-direction: column; align-items: center; text-align: center; }
a { border-radius: 8px; padding: 0.6em 1.2em; color: #ffffff; background: #396cd8; text-decoration: none; }
@media (prefers-color-scheme: dark) { :root { color: #f6f6f6; background: #2f2f2f; } }
</style>
</head>
<body>
<main>
<h1>NUBO stopped working</h1>
<p>The app ended unexpectedly several times in a row.</p>
<p><a id="try-again" href=")" +
         escaped + R"(">Try again</a></p>
</main>
</body>
</html>
)";
}

}  // namespace velix::webview
