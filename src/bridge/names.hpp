// The bridge's fixed names, each written once: schemes, the "plugin:" identifier form, the channel-data command
// and the answer thresholds. The page scripts and the platform receive these as data.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "context/command_identifier.hpp"
#include "context/scheme_address.hpp"

namespace velix::bridge {

using velix::app_scheme;
using velix::ipc_scheme;
/// Every scheme registered with the web view, the app scheme first.
inline constexpr std::array<std::string_view, 2> registered_schemes{app_scheme, ipc_scheme};

/// A service command's identifier is plugin_prefix + service + "|" + command.
using velix::plugin_prefix;
/// The bridge's own service, which hands out parked answers.
inline constexpr std::string_view channel_service = "__VELIX_CHANNEL__";
/// The channel data command the page calls to fetch a parked answer.
inline constexpr std::string_view channel_data_command = "plugin:__VELIX_CHANNEL__|fetch";
/// The command a page's link meant for a new window calls (the link-click script's); the host calls it too for a
/// top-level navigation to another application's address.
inline constexpr std::string_view open_link_command = "plugin:opener|open_url";
/// The DOM event by which the page's transport offers its port (for message-channel calls, as text without a
/// key) to the message sender in the bridge's own script world.
inline constexpr std::string_view call_event = "velix-ipc-call-port";
/// The headers of a scheme call: this process's invoke key, the page's two callback ids, and in the answer
/// whether the call succeeded ("ok" or "error").
inline constexpr std::string_view invoke_key_header = "Velix-Invoke-Key";
inline constexpr std::string_view callback_header = "Velix-Callback";
inline constexpr std::string_view error_header = "Velix-Error";
inline constexpr std::string_view response_header = "Velix-Response";
/// The "Velix-Response" of a call whose JSON body the engine lost on its way (the transport always sends text):
/// the call did not run, and the page sends it again by the message channel.
inline constexpr std::string_view body_lost_response = "body-lost";
/// The header that names the parked answer.
inline constexpr std::string_view channel_id_header = "Velix-Channel-Id";

/// Message-channel answers at or above these sizes are parked and fetched by the page instead of being pushed
/// through script evaluation: JSON object and array texts, and byte results.
inline constexpr std::size_t json_park_limit = 8192;
inline constexpr std::size_t bytes_park_limit = 1024;
/// Object and array answers longer than this reach the page through its JSON parser instead of as a literal.
inline constexpr std::size_t json_parse_threshold = 10240;

/// The largest call body either transport accepts: a scheme request's body or a page message's text. Big
/// enough for real binary payloads (a 4K RGBA frame is 33 MiB), small enough that no page can make the host
/// allocate without bound.
inline constexpr std::size_t max_call_body = 64 * 1024 * 1024;

/// The longest call text (a page message, or a scheme request's JSON body) parsed on the UI thread: a longer one is
/// parsed on a worker, so that no text a page sends holds the window while it is read.
inline constexpr std::size_t max_text_parsed_on_ui_thread = 64 * 1024;

/// True when a JSON text is an object or an array (the answers that can be parked or parsed).
[[nodiscard]] constexpr bool is_structured_json(std::string_view json_text) {
  return !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
}

}  // namespace velix::bridge
