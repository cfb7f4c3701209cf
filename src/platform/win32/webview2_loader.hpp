// The WebView2 boundary of the shipped program: the standard loader, found at run time, the runtime search and the
// missing-runtime dialog.
#pragma once

#include <memory>
#include <string_view>

#include "platform/win32/win32_platform.hpp"

namespace velix::platform::win32 {

/// Where the missing-runtime dialog sends the user.
inline constexpr std::string_view webview2_download_page = "https://developer.microsoft.com/microsoft-edge/webview2/";

/// How the runtime was looked for, and what was found.
enum class RuntimeSearch : std::uint8_t {
  missing,            ///< no runtime for this user: the dialog is shown
  found_no_loader,    ///< a runtime is registered but WebView2Loader.dll cannot be loaded
  found_with_loader,  ///< the loader reports a runtime and exports the environment entry point
};

/// Looks for a usable runtime: through the loader's GetAvailableCoreWebView2BrowserVersionString when
/// WebView2Loader.dll loads, else through the runtime's registration (the EdgeUpdate client's "pv" value, per
/// machine and per user, in both registry views).
[[nodiscard]] RuntimeSearch find_webview2_runtime();

/// Why start-up fails without a runtime, after the missing-runtime dialog told the user.
inline constexpr std::string_view no_runtime_text = "no WebView2 Runtime is installed for this user";

/// Shows a fatal start-up line to the user: a task dialog without owner, titled `title`, with the error icon, the
/// line as its text and one OK button. Returns when the user closes it.
void show_fatal_dialog(std::string_view title, std::string_view line);

/// Shows the missing-runtime task dialog: no owner, "Error", error icon, one OK button, cancellable, with the
/// download page as a hyperlink that opens in the default browser. Returns when the user closes it.
void show_missing_runtime_dialog();

/// The engine of the shipped program. It prepares the profile folder, then reaches for the WebView2 loader:
/// without a runtime it shows the missing-runtime dialog and fails; with one it creates the web view through the
/// loader's CreateCoreWebView2EnvironmentWithOptions.
[[nodiscard]] std::unique_ptr<Engine> make_webview2_engine();

}  // namespace velix::platform::win32
