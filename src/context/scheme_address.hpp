// Our custom schemes' names and the two ways their addresses are written, shared by the page bundle, the bridge
// and the editions.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velix {

/// The app scheme that serves the local page files ("velix://localhost/…" or "http://velix.localhost/…").
inline constexpr std::string_view app_scheme = "velix";
/// The scheme of the first transport.
inline constexpr std::string_view ipc_scheme = "ipc";

/// The text before and after a scheme's name in its base address, without a trailing "/": ("http://",
/// ".localhost") where the engine serves custom schemes as plain http (WebView2), otherwise ("", "://localhost")
/// (WebKitGTK). Scheme handlers always read the second form.
[[nodiscard]] constexpr std::pair<std::string_view, std::string_view> scheme_base_parts(bool http_localhost) noexcept {
  if (http_localhost) return {"http://", ".localhost"};
  return {"", "://localhost"};
}

/// The base address of a scheme without a trailing "/": "velix://localhost" or "http://velix.localhost".
[[nodiscard]] inline std::string scheme_base(std::string_view scheme, bool http_localhost) {
  const auto [before, after] = scheme_base_parts(http_localhost);
  std::string out;
  out.reserve(before.size() + scheme.size() + after.size());
  out.append(before).append(scheme).append(after);
  return out;
}

/// What follows the second-form base address of `scheme` in `url` ("velix://localhost/a" gives "/a"), or nothing
/// when `url` does not begin with it.
[[nodiscard]] constexpr std::optional<std::string_view> after_scheme_base(std::string_view url,
                                                                          std::string_view scheme) noexcept {
  const auto [before, after] = scheme_base_parts(false);
  for (const std::string_view part : {before, scheme, after}) {
    if (!url.starts_with(part)) return std::nullopt;
    url.remove_prefix(part.size());
  }
  return url;
}

}  // namespace velix
