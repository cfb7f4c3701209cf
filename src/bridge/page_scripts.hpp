// The page scripts of page_scripts/ (embedded at build time) filled with per-process and per-call values, all
// passed as JSON arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "bridge/platform_form.hpp"
#include "page_scripts/embedded.hpp"
#include "support/payload.hpp"

namespace velix::page_scripts {

/// A statement that calls the function expression `script` with arguments already written as JSON text.
[[nodiscard]] std::string call(std::string_view script, std::initializer_list<std::string_view> json_args);

/// Writes JSON as text the page can embed (invalid UTF-8 replaced, never throws).
[[nodiscard]] std::string to_json_text(const Json& value);

[[nodiscard]] std::string marker();
[[nodiscard]] std::string transport(std::string_view invoke_key, const PlatformForm& form);
/// The message channel's sender, for the bridge's own script world: adds the key to the transport's calls.
[[nodiscard]] std::string message_sender(std::string_view invoke_key);
[[nodiscard]] std::string metadata(std::string_view window_label, std::string_view webview_label);
[[nodiscard]] std::string core(const PlatformForm& form, std::string_view pattern);
[[nodiscard]] std::string event_internals();
[[nodiscard]] std::string path_values(const PlatformForm& form);
[[nodiscard]] std::string drag_region();
/// The script library `window.__VELIX__`: api_bundle run with the modules of src/builtin/builtins.txt, in order.
[[nodiscard]] std::string api_bundle();

[[nodiscard]] std::string console_error(std::string_view message);
[[nodiscard]] std::string event_listen(std::string_view event, std::uint32_t id, const Json& target,
                                       std::uint32_t handler);
[[nodiscard]] std::string event_unlisten(std::string_view event, std::uint32_t id, std::uint32_t handler);
[[nodiscard]] std::string event_emit(std::string_view event, const Json& payload, std::span<const std::uint32_t> ids);

namespace detail = embedded;

}  // namespace velix::page_scripts
