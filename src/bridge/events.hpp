// The event service: listener records per web view, the four "plugin:event" commands, delivery scripts, the
// host's window events and the close-request veto.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "platform/platform.hpp"
#include "support/payload.hpp"

namespace velix {

/// Where an event goes, or which events a listener wants: JSON tagged by "kind".
struct EventTarget {
  enum class Kind : std::uint8_t { any, any_label, app, window, webview, webview_window };
  Kind kind = Kind::any;
  std::string label;  ///< for any_label, window, webview and webview_window

  [[nodiscard]] static EventTarget any() { return {}; }
  [[nodiscard]] static EventTarget window(std::string label) { return {Kind::window, std::move(label)}; }
  /// Reads the JSON form; the error is the argument reader's reason text.
  [[nodiscard]] static std::expected<EventTarget, std::string> from_json(const Json& value);
  [[nodiscard]] Json to_json() const;
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

/// The most listeners one document may hold: each costs the host memory and every emit a look.
inline constexpr std::size_t max_listeners_per_document = 10000;
/// The refusal of a listen past that bound.
[[nodiscard]] std::string too_many_listeners_text();

/// Whether a listener registered for `listener` gets an event sent to `sent` (nullopt: sent to everyone).
[[nodiscard]] bool target_matches(const EventTarget& listener, const std::optional<EventTarget>& sent);

/// Whether `name` is a valid event name: ASCII letters and digits, "-", "/", ":" and "_" only (the empty name
/// holds none of the others and is one).
[[nodiscard]] bool is_valid_event_name(std::string_view name);

/// The rejection text of an invalid event name.
[[nodiscard]] std::string invalid_event_name_text(std::string_view name);

/// The host-side listener records and the delivery of events to pages. Thread-safe: the records sit behind
/// one lock; scripts are evaluated on the UI thread.
class EventHub {
 public:
  /// How long a page's close veto stands: a second close request within this time closes the window.
  static constexpr std::chrono::milliseconds close_veto_window{3000};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  /// `clock` defaults to std::chrono::steady_clock::now.
  explicit EventHub(UiThread ui, Clock clock = {});
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  /// Sends an event to every listener of that name in every web view.
  void emit(std::string_view event, const Json& payload);
  /// Sends an event to the listeners whose target matches `target`.
  void emit_to(const EventTarget& target, std::string_view event, const Json& payload);

  /// The "plugin:event" command handler: listen, unlisten, emit, emit_to.
  [[nodiscard]] bool handle(std::string_view command, Invoke& invoke, Responder& responder);

  /// The host's window events, sent to the window's listeners under their "velix://" names.
  void on_window_event(platform::Window& window, const platform::WindowEvent& event);
  /// Decides a user's close request: true lets the window close. A listener for "velix://close-requested"
  /// targeted at this window vetoes and gets the event, unless a veto for this window was given less than
  /// `close_veto_window` ago: the user can always close a window by asking twice.
  [[nodiscard]] bool on_close_requested(platform::Window& window);
  /// Drops the listener records of a web view whose document is gone (replaced or destroyed).
  void drop_webview(std::string_view webview_label);

  /// The number of listener records of a web view (for tests and diagnostics).
  [[nodiscard]] std::size_t listener_count(std::string_view webview_label) const;

 private:
  struct Listener {
    std::string event;
    std::uint32_t id = 0;
    EventTarget target;
    std::uint32_t handler = 0;
  };
  void deliver(std::optional<EventTarget> sent, std::string_view event, const Json& payload);

  UiThread ui_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 0;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;               ///< by web view label
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> vetoes_;  ///< by window label
};

}  // namespace velix
