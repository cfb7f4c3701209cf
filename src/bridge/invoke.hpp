// One page call as the bridge hands it to a handler, and the Responder that answers it exactly once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "context/command_identifier.hpp"
#include "context/grants.hpp"
#include "platform/platform.hpp"
#include "support/payload.hpp"

namespace velix {

/// The answer to one call: a result (JSON or bytes) or an error value (JSON, usually a text).
using InvokeResult = std::expected<Payload, Json>;

/// The call record: everything the transports and the dispatcher learnt about one page call.
struct Invoke {
  std::string identifier;      ///< as the page sent it: "greet" or "plugin:<service>|<command>"
  std::uint32_t callback = 0;  ///< the page callback that receives a result
  std::uint32_t error = 0;     ///< the page callback that receives an error
  std::string page_url;        ///< the calling document (message channel) or the request's Origin (scheme)
  Payload payload = Json::object();
  platform::HttpHeaders headers;
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  /// The calling document within its web view (the platform's document id).
  std::uint64_t document_id = 0;
  /// The origin class the dispatcher decided.
  CallOrigin origin;
  /// The grant records that admitted the call, or nullopt when none was found (or none was needed).
  std::optional<std::vector<const GrantRecord*>> grant;

  /// The first header named `name` (compared without regard to ASCII case), or nullptr.
  [[nodiscard]] const std::string* header(std::string_view name) const;
};

/// Runs work on the UI thread: at once when already there, otherwise through Platform::post.
class UiThread {
 public:
  /// `platform` must outlive every copy; the calling thread becomes the UI thread.
  explicit UiThread(platform::Platform& platform) : platform_(&platform), id_(std::this_thread::get_id()) {}

  /// True on the UI thread.
  [[nodiscard]] bool is_current() const { return std::this_thread::get_id() == id_; }
  /// Runs `task` now when on the UI thread, else queues it there.
  void run(std::function<void()> task) const;
  [[nodiscard]] platform::Platform& platform() const { return *platform_; }

 private:
  platform::Platform* platform_;
  std::thread::id id_;
};

/// Answers one call exactly once, from the UI thread or from any other thread (the answer is then marshalled to
/// the UI thread). Move-only. A Responder destroyed without answering rejects the call with
/// "Command <identifier> ended without an answer", so the page's promise never hangs.
class Responder {
 public:
  /// Receives the one answer on the UI thread.
  using Sink = std::function<void(InvokeResult)>;

  /// An empty responder: answers go nowhere.
  Responder() = default;
  Responder(std::string identifier, Sink sink, UiThread ui);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  /// Resolves the call with a JSON value.
  void resolve(Json value) { respond(InvokeResult(std::move(value))); }
  /// Resolves the call with bytes (the page gets an ArrayBuffer).
  void resolve_bytes(Bytes bytes) { respond(InvokeResult(Payload(std::move(bytes)))); }
  /// Resolves the call with bytes their owner keeps: the page gets the same ArrayBuffer, and no copy is made.
  void resolve_bytes(SharedBytes bytes) { respond(InvokeResult(Payload(std::move(bytes)))); }
  /// Rejects the call with an error value.
  void reject(Json error) { respond(std::unexpected(std::move(error))); }
  /// Rejects the call with a text.
  void reject(std::string_view text) { reject(Json(std::string(text))); }
  void reject(const std::string& text) { reject(Json(text)); }
  void reject(const char* text) { reject(Json(std::string(text))); }
  /// Sends `result`; later calls are ignored.
  void respond(InvokeResult result);
  /// True once an answer was sent (or for an empty responder).
  [[nodiscard]] bool answered() const { return !sink_; }

 private:
  std::string identifier_;
  Sink sink_;
  std::optional<UiThread> ui_;
};

}  // namespace velix
