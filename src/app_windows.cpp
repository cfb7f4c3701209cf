// Start-up of NUBO desktop on Windows: the shared steps, then the Win32 platform with the WebView2 boundary.
#include <memory>
#include <string>

#include "app.hpp"
#include "context/context.hpp"
#include "context/identity.hpp"
#include "platform/win32/desktop.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "platform/win32/win32_platform.hpp"
#include "startup.hpp"

namespace nubo {

int run() {
  namespace win32 = velix::platform::win32;
  // 1-4, with the Windows answers of the path and opener services.
  EditionHooks hooks;
  hooks.builtins.known_folder = win32::known_folder;
  hooks.opener.windows = win32::opener_calls();
  velix::Builder builder = make_builder(std::move(hooks));

  // The context on its own thread with a big stack.
  velix::Context context = build_context_or_die();

  // The platform and its loop.
  // A click on a toast brings the main window back, as a notification click does on Linux.
  auto toast_clicks = std::make_shared<win32::ToastClicks>(std::string(main_window_label));
  auto platform = win32::Win32Platform::create(win32::make_webview2_engine(), win32::make_desktop(toast_clicks));
  if (!platform) die(detail::fatal_report("main", "error while running velix application: " + platform.error()));
  const velix::ShellOptions shell = shell_options(context, (*platform)->desktop(), velix::PlatformForm::windows_form());
  toast_clicks->attach(**platform);
  auto status = velix::run(std::move(builder), context, **platform, shell);
  toast_clicks->detach();
  if (!status) die(detail::fatal_report("main", status.error()));
  return *status;
}

}  // namespace nubo
