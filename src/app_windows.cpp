// Start-up of NUBO desktop on Windows: one process per user session, the shared steps, then the Win32 platform with
// the WebView2 boundary.
#include <memory>
#include <string>

#include "app.hpp"
#include "context/context.hpp"
#include "context/identity.hpp"
#include "platform/win32/desktop.hpp"
#include "platform/win32/instance.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "platform/win32/win32_platform.hpp"
#include "startup.hpp"

namespace nubo {

namespace {

// A GUI program's stderr goes nowhere a user looks: the fatal line is also shown in a dialog, except after the
// missing-runtime dialog, which already said why.
void show_fatal_line(std::string_view line) {
  if (line.ends_with(velix::platform::win32::no_runtime_text)) return;
  velix::platform::win32::show_fatal_dialog("NUBO", line);
}

}  // namespace

int run() {
  namespace win32 = velix::platform::win32;
  // 1-4, with the Windows answers of the path and opener services.
  EditionHooks hooks;
  hooks.builtins.known_folder = win32::known_folder;
  hooks.opener.windows = win32::opener_calls();
  velix::Builder builder = make_builder(std::move(hooks));

  // The context on its own thread with a big stack.
  velix::Context context = build_context_or_die(show_fatal_line);

  // One process per user session: a second one on the same WebView2 user data folder would fight the first over it.
  // A WebDriver session needs the very process it started, so an automated start never hands over.
  const bool automated = automation_requested();
  const velix::WindowConfig* main_window = context.find_window(main_window_label);
  const std::wstring window_class =
      win32::wide(main_window != nullptr ? main_window->class_name() : velix::default_window_class_name);
  if (win32::claim_instance(win32::wide(context.identity.identifier), window_class, !automated) ==
      win32::InstanceClaim::handed_over)
    return 0;

  // The platform and its loop.
  // A click on a toast brings the main window back, as a notification click does on Linux.
  auto toast_clicks = std::make_shared<win32::ToastClicks>(std::string(main_window_label));
  auto platform = win32::Win32Platform::create(win32::make_webview2_engine(), win32::make_desktop(toast_clicks));
  if (!platform)
    die(detail::fatal_report("main", "error while running velix application: " + platform.error()), show_fatal_line);
  const velix::ShellOptions shell = shell_options(context, (*platform)->desktop(), velix::PlatformForm::windows_form());
  toast_clicks->attach(**platform);
  auto status = velix::run(std::move(builder), context, **platform, shell);
  toast_clicks->detach();
  if (!status) die(detail::fatal_report("main", status.error()), show_fatal_line);
  return *status;
}

}  // namespace nubo
