// The toast display under Wine against stand-ins of the runtime's toast classes: what each call is handed, the
// failures that end it, and a click on a toast bringing the minimised main window back.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "bridge/shell.hpp"
#include "context/context.hpp"
#include "platform/win32/desktop.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/toasts.hpp"
#include "platform/win32/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"
#include "scripted_webview2.hpp"
#include "startup.hpp"
#include "toast_standins.h"

namespace velix::testing {
namespace {

namespace win32 = platform::win32;

// A document as the notification service writes it: escaped text, a character outside the BMP (two UTF-16 units)
// and a line break, all of which must reach LoadXml unchanged.
constexpr char document[] =
    "<toast>\n<visual><binding template=\"ToastGeneric\"><text>R&amp;D \xF0\x9F\x93\xA6 ready</text><text>caf\xC3\xA9"
    "</text></binding></visual>\n<audio silent=\"true\" /></toast>";
constexpr char app_id[] = "in.nubo.desktop";

std::wstring recorded(const WCHAR* text, UINT32 length) { return {text, length}; }

// Stand-ins freed with the test.
struct Standins {
  explicit Standins(toast_standin_refusal refusal) : standins(toast_standins_new(refusal)) {}
  ~Standins() { toast_standins_free(standins); }
  Standins(const Standins&) = delete;
  Standins& operator=(const Standins&) = delete;
  [[nodiscard]] const toast_standin_record& record() const { return *toast_standins_record(standins); }
  [[nodiscard]] nubo_toast_activation activation() const { return toast_standins_activation(standins); }
  toast_standins* standins;
};

TEST(ToastDisplay, HandsEachCallWhatTheDocumentAndIdentitySay) {
  Standins standins(TOAST_STANDIN_NOTHING);
  auto clicks = std::make_shared<win32::ToastClicks>("main");
  ASSERT_TRUE(win32::show_toast(app_id, document, clicks, standins.activation()));
  const toast_standin_record& record = standins.record();
  EXPECT_EQ(record.activations, 1);
  EXPECT_EQ(record.loads, 1);
  EXPECT_EQ(recorded(record.loaded, record.loaded_length), win32::wide(document));
  EXPECT_EQ(record.notifications, 1);
  EXPECT_TRUE(record.made_from_loaded);
  EXPECT_EQ(record.activated_handlers, 1);
  EXPECT_EQ(record.dismissed_handlers, 1);
  EXPECT_EQ(record.notifiers, 1);
  EXPECT_EQ(recorded(record.app_id, record.app_id_length), L"in.nubo.desktop");
  EXPECT_EQ(record.shows, 1);
  EXPECT_TRUE(record.shown_made);
  // On show, the system holds the toast and through it the click handler, which holds the clicks; once it is
  // taken down nothing of ours is held.
  EXPECT_EQ(clicks.use_count(), 2);
  toast_standins_take_down(standins.standins);
  EXPECT_EQ(clicks.use_count(), 1);
  EXPECT_EQ(record.live, 0);
}

TEST(ToastDisplay, EachRefusalEndsTheDisplayWithoutASecondCall) {
  struct Case {
    const char* name;
    toast_standin_refusal refusal;
    int activations, loads, factories, notifications, notifiers, shows;
  };
  const Case cases[] = {
      {"no XmlDocument class", TOAST_STANDIN_NO_DOCUMENT_CLASS, 1, 0, 0, 0, 0, 0},
      {"LoadXml refused", TOAST_STANDIN_LOAD_XML, 1, 1, 0, 0, 0, 0},
      {"no ToastNotification factory", TOAST_STANDIN_NO_TOAST_FACTORY, 1, 1, 1, 0, 0, 0},
      {"no ToastNotificationManager factory", TOAST_STANDIN_NO_MANAGER, 1, 1, 2, 1, 0, 0},
      {"notifier refused", TOAST_STANDIN_NOTIFIER, 1, 1, 2, 1, 1, 0},
      {"Show refused", TOAST_STANDIN_SHOW, 1, 1, 2, 1, 1, 1},
  };
  for (const Case& step : cases) {
    SCOPED_TRACE(step.name);
    Standins standins(step.refusal);
    auto clicks = std::make_shared<win32::ToastClicks>("main");
    EXPECT_FALSE(win32::show_toast(app_id, document, clicks, standins.activation()));
    const toast_standin_record& record = standins.record();
    EXPECT_EQ(record.activations, step.activations);
    EXPECT_EQ(record.loads, step.loads);
    EXPECT_EQ(record.factories, step.factories);
    EXPECT_EQ(record.notifications, step.notifications);
    EXPECT_EQ(record.notifiers, step.notifiers);
    EXPECT_EQ(record.shows, step.shows);
    // Nothing is left on show or held: no stand-in, and no hold on the clicks.
    EXPECT_EQ(toast_standins_click(standins.standins), S_FALSE);
    EXPECT_EQ(record.live, 0);
    EXPECT_EQ(clicks.use_count(), 1);
  }
}

// The program's window on the Win32 platform, with the scripted engine in place of the loader.
class ToastClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = win32::Win32Platform::create(win32::make_sdk_engine(engine.source()), win32::make_desktop());
    ASSERT_TRUE(made) << made.error();
    platform = std::move(*made);
    const ShellOptions options = nubo::shell_options(context, platform->desktop(), PlatformForm::windows_form());
    nubo::EditionHooks hooks;
    hooks.builtins.known_folder = win32::known_folder;
    hooks.opener.windows = win32::opener_calls();
    auto shell_made =
        Shell::create(nubo::make_builder(std::move(hooks)), ShellParts{context, options, {}, {}, {}}, *platform);
    ASSERT_TRUE(shell_made) << shell_made.error();
    shell = std::move(*shell_made);
    const WindowConfig* config = context.find_window(nubo::main_window_label);
    ASSERT_NE(config, nullptr);
    const auto created = shell->create_window(window_spec(*config, context), webview_spec(*config, options));
    ASSERT_TRUE(created) << created.error();
  }

  velix::Context context = nubo::build_context_or_die();
  ScriptedWebView2 engine;
  std::unique_ptr<win32::Win32Platform> platform;
  std::unique_ptr<Shell> shell;
};

TEST_F(ToastClickTest, AClickRestoresTheMinimisedMainWindow) {
  auto* window = dynamic_cast<win32::Win32Window*>(platform->find_window("main"));
  ASSERT_NE(window, nullptr);
  const HWND hwnd = window->hwnd();
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(engine.pump_until([&] { return IsIconic(hwnd) != FALSE; }));

  auto clicks = std::make_shared<win32::ToastClicks>(std::string(nubo::main_window_label));
  clicks->attach(*platform);
  Standins standins(TOAST_STANDIN_NOTHING);
  // The desktop lane shows the toast; the runtime raises Activated on a thread of its own.
  std::thread([&] { EXPECT_TRUE(win32::show_toast(app_id, document, clicks, standins.activation())); }).join();
  std::thread([&] { EXPECT_EQ(toast_standins_click(standins.standins), S_OK); }).join();
  EXPECT_TRUE(engine.pump_until([&] { return IsIconic(hwnd) == FALSE && IsWindowVisible(hwnd) != FALSE; }));
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  clicks->detach();
}

}  // namespace
}  // namespace velix::testing
