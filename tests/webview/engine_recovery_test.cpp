// Tests of the engine recovery rule: when a dead engine process means a reload and when the window gives up.
#include "webview/engine_recovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velix::webview::EngineRecovery;
using Action = EngineRecovery::Action;
using std::chrono::milliseconds;

// One death of a timeline: when it happens, in ms, and the action it should bring.
struct Step {
  long at;
  Action expected;
};

std::string name_of(Action action) { return action == Action::reload ? "reload" : "give_up"; }

TEST(EngineRecovery, ThreeDeathsWithinAMinuteGiveUp) {
  constexpr auto reload = Action::reload;
  constexpr auto give_up = Action::give_up;
  constexpr long minute = 60'000;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one death", {{0, reload}}},
      {"two quick deaths", {{0, reload}, {10, reload}}},
      {"three quick deaths", {{0, reload}, {10, reload}, {20, give_up}}},
      {"three spread just inside the minute", {{0, reload}, {30'000, reload}, {minute - 1, give_up}}},
      {"the first is a minute old at the third", {{0, reload}, {30'000, reload}, {minute, reload}}},
      {"deaths a minute apart never add up",
       {{0, reload}, {minute, reload}, {2 * minute, reload}, {3 * minute, reload}}},
      // The fourth counts the second and third with it, not the first that has aged out.
      {"a window that slides", {{0, reload}, {50'000, reload}, {70'000, reload}, {80'000, give_up}}},
      {"dying on after giving up", {{0, reload}, {1, reload}, {2, give_up}, {3, give_up}, {minute + 1, give_up}}},
      {"the deaths that gave up age out", {{0, reload}, {1, reload}, {2, give_up}, {minute + 2, reload}}},
      // Burst deaths are all the same instant: they count one by one.
      {"three at the same instant", {{5, reload}, {5, reload}, {5, give_up}}},
  };
  for (const auto& c : cases) {
    EngineRecovery recovery;
    const std::chrono::steady_clock::time_point start{};
    for (const auto& step : c.steps)
      EXPECT_EQ(name_of(recovery.on_process_death(start + milliseconds(step.at))), name_of(step.expected))
          << c.name << ", death at " << step.at << " ms";
  }
}

TEST(EngineRecovery, TryingAgainStartsTheCountAfresh) {
  EngineRecovery recovery;
  const std::chrono::steady_clock::time_point start{};
  for (long at : {0L, 1L}) EXPECT_EQ(recovery.on_process_death(start + milliseconds(at)), Action::reload);
  EXPECT_EQ(recovery.on_process_death(start + milliseconds(2)), Action::give_up);
  recovery.reset();
  // Inside the same minute, yet the earlier deaths are forgotten: two more reloads before it gives up again.
  EXPECT_EQ(recovery.on_process_death(start + milliseconds(3)), Action::reload);
  EXPECT_EQ(recovery.on_process_death(start + milliseconds(4)), Action::reload);
  EXPECT_EQ(recovery.on_process_death(start + milliseconds(5)), Action::give_up);
}

TEST(StoppedWorkingPage, TheButtonReloadsTheDocumentWhateverItsAddressHolds) {
  struct Case {
    const char* url;
    const char* href;
  };
  const Case cases[] = {
      {"https://app.nubo.in/inbox?a=1&b=2", R"(href="https://app.nubo.in/inbox?a=1&amp;b=2")"},
      // A quote cannot end the attribute, nor an angle bracket open a tag.
      {R"(https://x.test/"><script>alert(1)</script>)",
       R"(href="https://x.test/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;")"},
  };
  for (const auto& c : cases) {
    const std::string page = velix::webview::stopped_working_page(c.url);
    EXPECT_NE(page.find(c.href), std::string::npos) << page;
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
  }
}

}  // namespace
