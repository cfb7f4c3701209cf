// The WebView2 binding's pure rules: scheme addresses back to the handlers' form, answer headers as the engine
// takes them, the top-frame guard of document-start scripts and the page's message channel. No Windows headers,
// so they are tested on every build.
#pragma once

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

}  // namespace velix::platform::win32
