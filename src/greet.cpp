// The app's own command `greet`: reads the "name" argument and builds the greeting.
#include "greet.hpp"

#include "bridge/invoke.hpp"
#include "support/json_args.hpp"

namespace nubo {

// Answers a single command and declines the rest. The outer optional tells whether the command
// matched, the inner result whether its argument could be read; the dispatcher turns these into a
// false return or one resolve or reject.
std::optional<std::expected<std::string, std::string>> greet(std::string_view identifier,
                                                             const velix::Payload& payload) {
  if (identifier != greet_command) return std::nullopt;
  auto name = velix::read_arg<std::string_view>(payload, greet_command, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  std::string reply = "Hello, ";
  reply.append(*name).append("! You've been greeted from Vesk!");
  return reply;
}

bool dispatch_greeting(velix::Invoke& invoke, velix::Responder& responder) {
  auto answer = greet(invoke.identifier, invoke.payload);
  // The responder is still untouched here, so the caller remains free to answer.
  if (!answer) return false;
  if (*answer) {
    responder.resolve(velix::Json(std::move(**answer)));
  } else {
    responder.reject(velix::Json(std::move(answer->error())));
  }
  // True means answered, even when the answer was a rejection.
  return true;
}

}  // namespace nubo
