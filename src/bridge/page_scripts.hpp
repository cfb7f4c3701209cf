// The page scripts from page_scripts/, embedded at build time, and the calls that fill in per-process values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "bridge/platform_form.hpp"
#include "support/payload.hpp"

namespace velix::page_scripts {

namespace detail {
// Each is a function expression; the host calls it with JSON arguments.
extern const std::string_view marker;
extern const std::string_view transport;
extern const std::string_view metadata;
extern const std::string_view core;
extern const std::string_view event_internals;
extern const std::string_view path_values;
extern const std::string_view drag_region;
extern const std::string_view api_bundle;
extern const std::string_view api_core;
extern const std::string_view api_event;
extern const std::string_view answer;
extern const std::string_view answer_value;
extern const std::string_view answer_fetch;
extern const std::string_view console_error;
extern const std::string_view event_listen;
extern const std::string_view event_unlisten;
extern const std::string_view event_emit;
}  // namespace detail

/// The channel data command the page calls to fetch a parked answer.
inline constexpr std::string_view channel_data_command = "plugin:__VELIX_CHANNEL__|fetch";

/// A statement that calls the function expression `script` with arguments already written as JSON text.
[[nodiscard]] std::string call(std::string_view script, std::initializer_list<std::string_view> json_args);

/// Writes JSON as text the page can embed (invalid UTF-8 replaced, never throws).
[[nodiscard]] std::string to_json_text(const Json& value);

[[nodiscard]] std::string marker();
[[nodiscard]] std::string transport(std::string_view invoke_key, const PlatformForm& form);
[[nodiscard]] std::string metadata(std::string_view window_label, std::string_view webview_label);
[[nodiscard]] std::string core(const PlatformForm& form, std::string_view pattern);
[[nodiscard]] std::string event_internals();
[[nodiscard]] std::string path_values(const PlatformForm& form);
[[nodiscard]] std::string drag_region();
/// The script API object with the bridge's modules `core` and `event`.
[[nodiscard]] std::string api_bundle();

/// Delivers a JSON answer: as a literal straight to runCallback, or (object and array texts above 10,240 bytes)
/// through JSON.parse.
[[nodiscard]] std::string answer_json(std::uint32_t callback, std::string_view json_text);
/// Delivers a bytes answer as an ArrayBuffer.
[[nodiscard]] std::string answer_bytes(std::uint32_t callback, std::span<const std::uint8_t> bytes);
/// Tells the page to fetch parked data `data_id` and pass it to `callback`.
[[nodiscard]] std::string answer_fetch(std::uint32_t callback, std::uint32_t data_id);
[[nodiscard]] std::string console_error(std::string_view message);
[[nodiscard]] std::string event_listen(std::string_view event, std::uint32_t id, const Json& target,
                                       std::uint32_t handler);
[[nodiscard]] std::string event_unlisten(std::string_view event, std::uint32_t id, std::uint32_t handler);
[[nodiscard]] std::string event_emit(std::string_view event, const Json& payload, std::span<const std::uint32_t> ids);

}  // namespace velix::page_scripts
