// The shell on the fake platform with a call helper that waits for answers from the task pool too.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "../bridge/bridge_fixture.hpp"

namespace velix::testing {

/// What the page got: a JSON value, bytes, or an error text.
struct Outcome {
  bool ok = false;
  Json value;
  Bytes bytes;
  std::string error;
};

class BuiltinFixture : public ShellFixture {
 protected:
  /// Calls `identifier` over the ipc scheme from the local page (or `origin`) and returns the answer.
  Outcome call(std::string_view identifier, const Json& args, std::string origin = {}) {
    return call_text(identifier, args.dump(), std::move(origin));
  }

  /// The same with the request body as given (which need not be valid JSON or UTF-8).
  Outcome call_text(std::string_view identifier, std::string body_text, std::string origin = {}) {
    std::optional<platform::SchemeResponse> answer;
    shell->on_ipc_request(webview(), post(identifier, std::move(body_text), std::move(origin)),
                          [&answer](platform::SchemeResponse response) { answer = std::move(response); });
    // Some commands answer from the task pool; the answer comes back through the UI-thread queue.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answer && std::chrono::steady_clock::now() < give_up) {
      if (platform.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Outcome outcome;
    if (!answer) {
      outcome.error = "<no answer>";
      return outcome;
    }
    outcome.ok = header(*answer, "Velix-Response") == "ok";
    if (header(*answer, "content-type").starts_with("application/octet-stream")) {
      outcome.bytes.assign(answer->body.begin(), answer->body.end());
      return outcome;
    }
    const Json parsed = Json::parse(body(*answer), nullptr, false);
    if (outcome.ok) {
      outcome.value = parsed;
    } else {
      outcome.error = parsed.is_string() ? parsed.get<std::string>() : body(*answer);
    }
    return outcome;
  }

  /// The value of a call that must succeed (a failure is reported and gives null).
  Json value(std::string_view identifier, const Json& args = Json::object()) {
    Outcome outcome = call(identifier, args);
    EXPECT_TRUE(outcome.ok) << identifier << " failed: " << outcome.error;
    return outcome.value;
  }

  /// The error text of a call that must fail.
  std::string error(std::string_view identifier, const Json& args = Json::object(), std::string origin = {}) {
    Outcome outcome = call(identifier, args, std::move(origin));
    EXPECT_FALSE(outcome.ok) << identifier << " succeeded with " << outcome.value.dump();
    return outcome.error;
  }

  platform::fake::FakeWindow& main_window() { return *platform.window("main"); }
  platform::fake::FakeDesktop& desktop() { return platform.fake_desktop(); }
};

}  // namespace velix::testing
