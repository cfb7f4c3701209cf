// The JSON forms of window-system values that the "window" and "webview" services answer, and their selection of
// a window or web view by the optional `label` argument.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/geometry_json.hpp"
#include "bridge/invoke.hpp"
#include "platform/platform.hpp"

namespace velix::builtin {

using velix::position_json;
using velix::size_json;
/// {"name", "size", "position", "workArea": {"position", "size"}, "scaleFactor"}, or null.
[[nodiscard]] Json monitor_json(const std::optional<platform::MonitorInfo>& monitor);

/// The label a command acts on: its `label` argument, or `caller` when that is absent, null or empty.
[[nodiscard]] std::expected<std::string, std::string> selected_label(const Invoke& invoke, std::string_view command,
                                                                     std::string_view caller);

}  // namespace velix::builtin
