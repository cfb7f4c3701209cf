// The WebView2 binding's pure rules: scheme addresses back to the handlers' form, answer headers as the engine
// takes them, the top-frame guard of document-start scripts, the page's message channel and the browser arguments
// of a start for automation. No Windows headers,
// so they are tested on every build.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace velix::platform::win32 {

/// The engine's filter for one of our schemes: every request under "http://<scheme>.localhost/".
[[nodiscard]] std::string scheme_filter(std::string_view scheme);

/// Which of `schemes` an engine request address belongs to, and the address in the form the handlers read:
/// "http://velix.localhost/a?b" → (0, "velix://localhost/a?b"). None for any other address (another host, a
/// port, user information, another scheme).
struct SchemeTarget {
  std::size_t scheme = 0;
  std::string url;
};
[[nodiscard]] std::optional<SchemeTarget> scheme_target(std::string_view engine_url,
                                                        std::span<const std::string> schemes);

/// The origin of an absolute address as "scheme://authority" in lower case; empty when it has none ("about:blank").
[[nodiscard]] std::string origin_of(std::string_view url);

/// The reason phrase the engine's answer carries for `status` ("OK", "Not Found", …; "Unknown" otherwise).
[[nodiscard]] std::string_view reason_phrase(int status);

/// Answer headers as CreateWebResourceResponse takes them: "Name: value" lines joined by CRLF. Lines that would
/// break that form (a CR or LF in a name or value, an empty name or one with ':') are left out.
[[nodiscard]] std::string response_header_text(const HttpHeaders& headers);

/// The value of the first header named `name` (ASCII case-insensitive), or none.
[[nodiscard]] std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

/// `script` made to run in the top-level document only: the engine runs document-start scripts in every frame.
[[nodiscard]] std::string top_frame_only(std::string_view script);

/// The page's `window.ipc`: a frozen object whose postMessage hands text to the engine's message channel, the
/// channel's own postMessage taken at document start (top-level document only). A text longer than `max_text`
/// characters is refused in the page with `too_large` on the console; an empty `too_large` refuses nothing.
[[nodiscard]] std::string ipc_script(std::size_t max_text, std::string_view too_large);

/// The loader's variable whose browser arguments are appended to the environment options' own.
inline constexpr std::string_view browser_arguments_variable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
/// The port of the engine's DevTools protocol that a start for automation opens when no WebDriver named one.
inline constexpr std::uint16_t automation_debugging_port = 9222;

/// The value of browser_arguments_variable for a start prepared for automation: `current` unchanged when it already
/// opens a debugging port or pipe (msedgedriver sets its own when it starts the program), else with
/// "--remote-debugging-port=9222" added after it.
[[nodiscard]] std::string automation_browser_arguments(std::optional<std::string_view> current);

}  // namespace velix::platform::win32
