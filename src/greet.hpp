// The app's own command `greet`: reads a name and answers with a greeting.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/payload.hpp"

namespace velix {
struct Invoke;
class Responder;
}  // namespace velix

namespace nubo {

/// The identifier of the app's one command, matched exactly.
inline constexpr std::string_view greet_command = "greet";

/// Handles one call of the app's own command. nullopt: `identifier` is not exactly "greet" and the call is not
/// taken. Otherwise the greeting text (the bridge sends it as a JSON string) or the rejection text.
[[nodiscard]] std::optional<std::expected<std::string, std::string>> greet(std::string_view identifier,
                                                                           const velix::Payload& payload);

/// The app's command handler: answers a `greet` call through `responder` (greeting or rejection) and returns
/// true; any other identifier is left unanswered (false) for the bridge's "not found".
[[nodiscard]] bool dispatch_greeting(velix::Invoke& invoke, velix::Responder& responder);

}  // namespace nubo
