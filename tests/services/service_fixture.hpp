// The app's own shell on the fake platform (opener, notification, built-ins, greet), with calls that wait for the
// task pool, so a test sees every answer and everything the fake desktop was asked.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "../bridge/bridge_fixture.hpp"
#include "services/services.hpp"

namespace velix::testing {

inline const std::string hosted = std::string(nubo::hosted_origin);

/// What the page's promise settles with.
struct Answer {
  bool ok = false;
  Json value;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.ok ? "resolved " : "rejected ")
         << answer.value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
};

[[nodiscard]] inline Answer resolved(Json value = nullptr) { return {true, std::move(value)}; }
[[nodiscard]] inline Answer rejected(std::string text) { return {false, Json(std::move(text))}; }

using platform::fake::FakeDesktop;
using Request = FakeDesktop::Request;

class ServiceFixture : public ShellFixture {
 protected:
  /// The app's set-up, in its registration order, with window `main` showing `start_url`.
  void start_app(std::string start_url = hosted + "/") {
    Builder builder;
    builder.register_service(services::opener_service());
    builder.register_service(services::notification_service());
    builtin::register_builtins(builder);
    builder.set_command_handler(nubo::dispatch_greeting);
    start(PlatformForm::linux_form(), std::move(builder), std::move(start_url));
  }

  FakeDesktop& desktop() { return platform.fake_desktop(); }

  /// Lets the task pool, the parses of long call texts and the UI queue run until none has anything left (a
  /// generous deadline).
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      shell->tasks().wait_idle();
      shell->desktop_tasks().wait_idle();
      if (platform.run_posted() != 0) continue;
      if (!shell->parses_pending() || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  /// Sends a scheme request and waits for everything it started; nullopt when no answer came.
  std::optional<Answer> send_and_settle(platform::SchemeRequest request) {
    std::optional<platform::SchemeResponse> response;
    shell->on_ipc_request(webview(), std::move(request),
                          [&response](platform::SchemeResponse r) { response = std::move(r); });
    settle();
    if (!response) return std::nullopt;
    return answer_of(*response);
  }

  /// The page's outcome of a scheme answer; a transport refusal is plain text without "Velix-Response".
  static Answer answer_of(const platform::SchemeResponse& response) {
    const std::string text = body(response);
    Json value = Json::parse(text, nullptr, false);
    if (header(response, "Velix-Response") == "<absent>" || value.is_discarded()) value = text;
    return Answer{header(response, "Velix-Response") == "ok", std::move(value)};
  }

  /// A call with a JSON body from `origin` (the hosted page unless given).
  std::optional<Answer> call(std::string_view identifier, const Json& payload, const std::string& origin = hosted) {
    return call_raw(identifier, payload.dump(), origin);
  }

  /// A call whose body is sent byte for byte.
  std::optional<Answer> call_raw(std::string_view identifier, std::string body, const std::string& origin = hosted) {
    return send_and_settle(post(identifier, std::move(body), origin));
  }
};

}  // namespace velix::testing
