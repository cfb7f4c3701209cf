// The "window" and "webview" services through the shell on the fake platform: selection by label, answers in
// physical pixels read at each call, monitors, the drag-region maximise and the grants.
#include <gtest/gtest.h>

#include "builtin_fixture.hpp"

namespace velix::testing {
namespace {

using platform::MonitorInfo;

// Fixture for both services. A test calls start() first, then sets state on the fake platform's
// windows, web views, monitors or cursor, sends a command as a page would and compares the JSON
// answer. Because the test writes the fake's state directly, it can change a value between two
// calls and see whether the second answer follows it.
class WindowService : public BuiltinFixture {
 protected:
  /// Opens another window with its web view (pages in it hold no grant; the main page may still name it).
  void open_window(std::string label, bool resizable = true, std::string title = {}) {
    platform::WindowSpec window;
    // Copied rather than moved, because the web view's label below is still built from it; the
    // title has no later use and can be moved.
    window.label = label;
    window.title = std::move(title);
    window.resizable = resizable;
    platform::WebViewSpec view;
    // Keeps the web view's label apart from its window's: window "second" holds web view
    // "second-view". The WebViews test relies on the difference to show which of the two labels a
    // command looks up.
    view.label = label + "-view";
    view.start_url = local_origin() + "/";
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // lines still run without the window.
    ASSERT_TRUE(shell->create_window(window, view).has_value());
  }

  // Builds a monitor whose work area lacks a 30 pixel strip at the top: y 0 and height 1080 give a
  // work area at y 30 with height 1050. The height is unsigned, so it has to be at least 30 or the
  // subtraction wraps round.
  static MonitorInfo monitor(std::optional<std::string> name, int x, int y, std::uint32_t width, std::uint32_t height,
                             double scale) {
    return MonitorInfo{std::move(name), {x, y}, {width, height}, {x, y + 30}, {width, height - 30}, scale};
  }
};

TEST_F(WindowService, SizesAndPositionsArePhysicalAndReadAtEachCall) {
  start();
  // The window's initial 1360 × 860 at 150 % scaling.
  main_window().scale = 1.5;
  // 1360 × 1.5 = 2040 and 860 × 1.5 = 1290. With a scale other than 1, an answer in logical pixels
  // would read 1360 × 860 and fail below.
  main_window().size = {2040, 1290};
  main_window().position = {-20, 45};
  EXPECT_EQ(value("plugin:window|scale_factor"), 1.5);
  EXPECT_EQ(value("plugin:window|inner_size"), Json::parse(R"({"width":2040,"height":1290})"));
  // The test sets one size and one position per window, so the inner and outer queries are
  // expected to agree.
  EXPECT_EQ(value("plugin:window|outer_size"), Json::parse(R"({"width":2040,"height":1290})"));
  EXPECT_EQ(value("plugin:window|inner_position"), Json::parse(R"({"x":-20,"y":45})"));
  EXPECT_EQ(value("plugin:window|outer_position"), Json::parse(R"({"x":-20,"y":45})"));
  // Changed after the first answers, so a size remembered from an earlier call would still read
  // 2040 × 1290 here.
  main_window().size = {1440, 900};
  EXPECT_EQ(value("plugin:window|inner_size"), Json::parse(R"({"width":1440,"height":900})"));
}

// Pages see the members in the order they are documented in: what JSON.stringify shows and snapshots compare.
TEST_F(WindowService, AnswersWriteTheirMembersInTheirDocumentedOrder) {
  start();
  main_window().size = {2040, 1290};
  main_window().position = {-20, 45};
  webview().place = {0, 24};
  webview().extent = {1360, 836};
  platform.monitor_list = {monitor("DP-1", 0, 0, 1920, 1080, 1)};
  // The current monitor is set on the window itself, separately from the platform's list.
  main_window().monitor = platform.monitor_list[0];
  platform.cursor = {7, 8};
  const std::string monitor_text =
      R"({"name":"DP-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
      R"("workArea":{"position":{"x":0,"y":30},"size":{"width":1920,"height":1050}},"scaleFactor":1.0})";
  // Two pixels by one at four bytes each take the eight bytes given. The answer is the handle that
  // the last case passes back as `rid`.
  const Json image = value("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  const struct {
    std::string identifier;
    Json args;
    std::string text;
  } cases[] = {
      {"plugin:window|inner_size", Json::object(), R"({"width":2040,"height":1290})"},
      {"plugin:window|outer_size", Json::object(), R"({"width":2040,"height":1290})"},
      {"plugin:window|inner_position", Json::object(), R"({"x":-20,"y":45})"},
      {"plugin:window|cursor_position", Json::object(), R"({"x":7,"y":8})"},
      {"plugin:window|current_monitor", Json::object(), monitor_text},
      {"plugin:window|available_monitors", Json::object(), "[" + monitor_text + "]"},
      {"plugin:webview|get_all_webviews", Json::object(), R"([{"windowLabel":"main","label":"main"}])"},
      {"plugin:webview|webview_position", Json::object(), R"({"x":0,"y":24})"},
      {"plugin:webview|webview_size", Json::object(), R"({"width":1360,"height":836})"},
      {"plugin:image|size", {{"rid", image}}, R"({"width":2,"height":1})"},
  };
  // Compared as dumped text, so a change in member order fails even when the values are right. It
  // also pins the number format: a scale of 1 is written "1.0".
  for (const auto& c : cases) EXPECT_EQ(value(c.identifier, c.args).dump(), c.text) << c.identifier;
}

TEST_F(WindowService, FlagsTitleAndTheme) {
  start();
  open_window("titled", true, "NUBO");
  main_window().focused = false;
  // Set on the main window only; the last check of this test asks the "titled" window and must
  // still get false.
  main_window().maximized = true;
  const struct {
    std::string_view command;
    Json expected;
  } cases[] = {
      {"is_fullscreen", false}, {"is_minimized", false}, {"is_maximized", true},   {"is_focused", false},
      {"is_decorated", true},   {"is_resizable", true},  {"is_maximizable", true}, {"is_minimizable", true},
      {"is_closable", true},    {"is_visible", true},    {"is_enabled", true},     {"is_always_on_top", false},
      {"theme", "light"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value("plugin:window|" + std::string(c.command)), c.expected) << c.command;
  }
  // Switched after "light" was answered, so the theme too has to be read anew.
  main_window().dark = true;
  EXPECT_EQ(value("plugin:window|theme"), "dark");
  EXPECT_EQ(value("plugin:window|title", {{"label", "titled"}}), "NUBO");
  EXPECT_EQ(value("plugin:window|is_maximized", {{"label", "titled"}}), false);
}

TEST_F(WindowService, SelectionByLabel) {
  start();
  open_window("second");
  // Makes the answer tell the windows apart: false comes from "main", true from "second".
  platform.window("second")->maximized = true;
  const std::string invalid = "invalid args `label` for command `is_maximized`: ";
  // A missing, null or empty label falls back to the main window. "Main" finds nothing because
  // labels match by case, and a number is an argument error rather than an unknown window.
  const struct {
    Json args;
    bool ok;
    Json expected;
  } cases[] = {
      {Json::object(), true, false},
      {{{"label", nullptr}}, true, false},
      {{{"label", ""}}, true, false},
      {{{"label", "main"}}, true, false},
      {{{"label", "second"}}, true, true},
      {{{"label", "other"}}, false, "window not found"},
      {{{"label", "Main"}}, false, "window not found"},
      {{{"label", 5}}, false, invalid + "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = call("plugin:window|is_maximized", c.args);
    EXPECT_EQ(outcome.ok, c.ok) << c.args.dump();
    EXPECT_EQ(c.ok ? outcome.value : Json(outcome.error), c.expected) << c.args.dump();
  }
  // Queries about the desktop select a window too.
  EXPECT_EQ(error("plugin:window|cursor_position", {{"label", "other"}}), "window not found");
  // The coordinates are valid, so the label alone can cause the error.
  EXPECT_EQ(error("plugin:window|monitor_from_point", {{"label", "other"}, {"x", 0}, {"y", 0}}), "window not found");
  EXPECT_EQ(value("plugin:window|get_all_windows"), Json::parse(R"(["main","second"])"));
}

TEST_F(WindowService, Monitors) {
  start();
  // With no monitors the list is an empty array, while the queries for a single monitor answer
  // null.
  EXPECT_EQ(value("plugin:window|available_monitors"), Json::array());
  EXPECT_EQ(value("plugin:window|primary_monitor"), nullptr);
  EXPECT_EQ(value("plugin:window|current_monitor"), nullptr);
  // The second monitor has no name, which must come out as null, and starts above the first: its
  // work area begins at -200 + 30 = -170 and is 2160 - 30 = 2130 high.
  platform.monitor_list = {monitor("DP-1", 0, 0, 1920, 1080, 1), monitor(std::nullopt, 1920, -200, 3840, 2160, 2)};
  // The window sits on the second monitor so that the current monitor differs from the primary,
  // which is the first in the list.
  main_window().monitor = platform.monitor_list[1];
  const Json first = Json::parse(R"({"name":"DP-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},
      "workArea":{"position":{"x":0,"y":30},"size":{"width":1920,"height":1050}},"scaleFactor":1.0})");
  const Json second = Json::parse(R"({"name":null,"size":{"width":3840,"height":2160},"position":{"x":1920,"y":-200},
      "workArea":{"position":{"x":1920,"y":-170},"size":{"width":3840,"height":2130}},"scaleFactor":2.0})");
  EXPECT_EQ(value("plugin:window|available_monitors"), Json::array({first, second}));
  EXPECT_EQ(value("plugin:window|primary_monitor"), first);
  EXPECT_EQ(value("plugin:window|current_monitor"), second);

  const std::string invalid = "invalid args `x` for command `monitor_from_point`: ";
  // Right and bottom edges are exclusive: x 1919.5 is still on the first monitor, x 1920 already
  // on the second. A point on no monitor answers null, not an error, and 1e308 must get there
  // although no int can hold it. A null coordinate is accepted, but a missing one is an argument
  // error.
  const struct {
    std::string body;
    bool ok;
    Json expected;
  } points[] = {
      {R"({"x":100,"y":100})", true, first},
      {R"({"x":1919.5,"y":1079.9})", true, first},
      {R"({"x":1920,"y":-200})", true, second},
      {R"({"x":-1,"y":0})", true, nullptr},
      {R"({"x":100000,"y":5})", true, nullptr},
      {R"({"x":1e308,"y":-1e308})", true, nullptr},
      // NaN reaches the host as null.
      {R"({"x":null,"y":5})", true, nullptr},
      {R"({"x":5,"y":null})", true, nullptr},
      {R"({"x":"1","y":5})", false, invalid + "invalid type: string \"1\", expected f64"},
      {R"({"y":5})", false, invalid + "command monitor_from_point missing required key x"},
      {R"({"x":5})", false,
       "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"},
  };
  for (const auto& p : points) {
    const Outcome outcome = call_text("plugin:window|monitor_from_point", p.body);
    EXPECT_EQ(outcome.ok, p.ok) << p.body;
    EXPECT_EQ(p.ok ? outcome.value : Json(outcome.error), p.expected) << p.body;
  }
  // Left of both monitors, so the cursor's position is reported without being fitted to one.
  platform.cursor = {-15, 2100};
  EXPECT_EQ(value("plugin:window|cursor_position"), Json::parse(R"({"x":-15,"y":2100})"));
}

TEST_F(WindowService, ToggleMaximizeLeavesAFixedSizeWindowAlone) {
  start();
  open_window("fixed", false);
  // The answer is null whether or not anything changed, so the window's state is checked
  // separately after each call.
  EXPECT_EQ(value("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_TRUE(main_window().maximized);
  EXPECT_EQ(value("plugin:window|is_maximized"), true);
  EXPECT_EQ(value("plugin:window|internal_toggle_maximize", {{"label", ""}}), nullptr);
  EXPECT_FALSE(main_window().maximized);
  // The call succeeds even though the window is not resizable; only its state shows that nothing
  // happened.
  EXPECT_EQ(value("plugin:window|internal_toggle_maximize", {{"label", "fixed"}}), nullptr);
  EXPECT_FALSE(platform.window("fixed")->maximized);
}

TEST_F(WindowService, UnhandledAndRefusedCommands) {
  start();
  const std::string hosted = std::string(nubo::hosted_origin) + "/";
  // These commands get past the grants and fail for want of a handler. The texts differ: "not
  // found" carries the bare command name, an ACL refusal the full identifier.
  for (const std::string_view command : {"activity_name", "scene_identifier"}) {
    EXPECT_EQ(error("plugin:window|" + std::string(command), Json::object(), hosted),
              "Command " + std::string(command) + " not found");
  }
  EXPECT_EQ(error("plugin:webview|internal_toggle_devtools", Json::object(), hosted),
            "Command internal_toggle_devtools not found");
  // The hosted page observes the window but cannot reshape it.
  for (const std::string_view command : {"set_title", "set_size", "close", "toggle_maximize", "maximize"}) {
    const std::string identifier = "plugin:window|" + std::string(command);
    EXPECT_EQ(error(identifier, {{"value", "x"}}, hosted), "Command " + identifier + " not allowed by ACL");
  }
  EXPECT_EQ(error("plugin:webview|set_webview_size", Json::object(), hosted),
            "Command plugin:webview|set_webview_size not allowed by ACL");
  // The counterpart to the refusals: the same hosted page may still read the scale.
  main_window().scale = 2;
  const Outcome scale = call("plugin:window|scale_factor", Json::object(), hosted);
  EXPECT_TRUE(scale.ok);
  EXPECT_EQ(scale.value, 2.0);
}

TEST_F(WindowService, WebViews) {
  start();
  open_window("second");
  // The main window and its web view share the label "main"; the second pair shows that the two
  // members are filled separately.
  EXPECT_EQ(value("plugin:webview|get_all_webviews"),
            Json::parse(R"([{"windowLabel":"main","label":"main"},{"windowLabel":"second","label":"second-view"}])"));
  webview().place = {0, 24};
  webview().extent = {1360, 836};
  // An extent unlike the main web view's, so a size answer shows which web view was chosen.
  platform.webview("second-view")->extent = {10, 20};
  const struct {
    std::string_view command;
    Json args;
    bool ok;
    Json expected;
  } cases[] = {
      {"webview_position", Json::object(), true, Json::parse(R"({"x":0,"y":24})")},
      {"webview_size", {{"label", ""}}, true, Json::parse(R"({"width":1360,"height":836})")},
      {"webview_size", {{"label", nullptr}}, true, Json::parse(R"({"width":1360,"height":836})")},
      {"webview_size", {{"label", "second-view"}}, true, Json::parse(R"({"width":10,"height":20})")},
      // Web views are named by their own labels, not their windows'.
      {"webview_size", {{"label", "second"}}, false, "webview not found"},
      {"webview_position", {{"label", "other"}}, false, "webview not found"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = call("plugin:webview|" + std::string(c.command), c.args);
    EXPECT_EQ(outcome.ok, c.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(c.ok ? outcome.value : Json(outcome.error), c.expected) << c.command << " " << c.args.dump();
  }
}

}  // namespace
}  // namespace velix::testing
