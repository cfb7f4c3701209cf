// Event service: listener records, target matching, delivery scripts, window events and the close veto.
#include "bridge/events.hpp"

#include <array>
#include <utility>

#include "bridge/geometry_json.hpp"
#include "bridge/page_scripts.hpp"
#include "support/ascii.hpp"
#include "support/json_args.hpp"

namespace velix {
namespace {

using Kind = EventTarget::Kind;

// One row per kind, read in both directions by from_json() and to_json(). A kind without a row
// could not be read from JSON and would be written as "Any".
struct KindName {
  Kind kind;
  std::string_view name;
  // Decides whether from_json() demands a "label" field and whether to_json() writes one.
  bool has_label;
};

// The JSON tags of an event target, in the order the reader lists them.
constexpr std::array<KindName, 6> kind_names{{
    {Kind::any, "Any", false},
    {Kind::any_label, "AnyLabel", true},
    {Kind::app, "App", false},
    {Kind::window, "Window", true},
    {Kind::webview, "Webview", true},
    {Kind::webview_window, "WebviewWindow", true},
}};

// Both the veto check and the delivery in on_close_requested() use this constant, so a listener
// that can hold the window open is registered under the same name the event is sent with.
constexpr std::string_view close_requested = "velix://close-requested";

// Inherits the call operators of several lambdas so that std::visit picks one by the type of the
// event. There is no catch-all lambda in describe(), so a window event that none of them accepts
// fails to compile instead of being dropped silently.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A window event as the page sees it: its name, its payload, and whether every listener of the window's label
// hears it (the file drags land on the web view as much as on the window) or only the window's listeners.
struct Described {
  // Views a string literal in each case of describe(), so it stays valid after the host's event is
  // gone.
  std::string_view name;
  Json payload;
  bool for_every_handle = false;
};

// The host's window events under their page names, with their payloads.
Described describe(const platform::WindowEvent& event) {
  namespace we = platform::window_event;
  return std::visit(
      Overloaded{
          [](const we::Resized& e) {
            return Described{"velix://resize", size_json(e.size)};
          },
          [](const we::Moved& e) {
            return Described{"velix://move", position_json(e.position)};
          },
          [](const we::Focused& e) {
            // One host event becomes two page events: the name carries the state and the payload
            // is null.
            return Described{e.focused ? "velix://focus" : "velix://blur", nullptr};
          },
          [](const we::ScaleChanged& e) {
            return Described{"velix://scale-change", {{"scaleFactor", e.scale_factor}, {"size", size_json(e.size)}}};
          },
          [](const we::ThemeChanged& e) {
            return Described{"velix://theme-changed", e.dark ? "dark" : "light"};
          },
          [](const we::Destroyed&) {
            return Described{"velix://destroyed", nullptr};
          },
          [](const we::DragEnter& e) {
            return Described{"velix://drag-enter", {{"paths", e.paths}, {"position", position_json(e.position)}}, true};
          },
          [](const we::DragOver& e) {
            // Unlike enter and drop, this payload has no paths, so a page that needs them while
            // dragging must keep those from drag-enter.
            return Described{"velix://drag-over", {{"position", position_json(e.position)}}, true};
          },
          [](const we::DragDrop& e) {
            return Described{"velix://drag-drop", {{"paths", e.paths}, {"position", position_json(e.position)}}, true};
          },
          [](const we::DragLeave&) {
            return Described{"velix://drag-leave", nullptr, true};
          },
      },
      event);
}

// A listener target that names the window `label` (the targets that may veto its close).
bool names_window(const EventTarget& target, std::string_view label) {
  // AnyLabel, Webview and Any listeners are left out on purpose: AnyLabel("main") hears the close
  // request of window "main" but does not hold it open.
  return (target.kind == Kind::window || target.kind == Kind::webview_window) && target.label == label;
}

}  // namespace

// Lets handle() read a target with read_arg<EventTarget>(). The specialization has to stand before
// the first use that would instantiate the template for this type.
template <>
struct ArgReader<EventTarget> {
  static std::string_view expectation() { return "internally tagged enum EventTarget"; }
  static std::expected<EventTarget, std::string> read(const Json& value) { return EventTarget::from_json(value); }
};

std::expected<EventTarget, std::string> EventTarget::from_json(const Json& value) {
  std::array<std::string_view, kind_names.size()> names{};
  // The tag list is copied from kind_names in row order, which is what makes the index returned
  // below valid for that table.
  for (std::size_t i = 0; i < kind_names.size(); ++i) names[i] = kind_names[i].name;
  auto index = read_variant_tag(value, "kind", names, "internally tagged enum EventTarget");
  if (!index) return std::unexpected(std::move(index.error()));
  const KindName& entry = kind_names[*index];
  EventTarget target{entry.kind, {}};
  // For Any and App a "label" in the JSON is not looked at, and the target's label stays empty.
  if (entry.has_label) {
    auto fields = StructFields::open(value, "variant EventTarget::" + std::string(entry.name));
    if (!fields) return std::unexpected(std::move(fields.error()));
    auto label = fields->required<std::string>("label");
    if (!label) return std::unexpected(std::move(label.error()));
    target.label = std::move(*label);
  }
  return target;
}

Json EventTarget::to_json() const {
  for (const auto& entry : kind_names) {
    if (entry.kind != kind) continue;
    Json out = {{"kind", entry.name}};
    if (entry.has_label) out["label"] = label;
    return out;
  }
  // Reached only for a kind that has no row in kind_names.
  return {{"kind", "Any"}};
}

// Matching table. A listener with target Any gets every event, and every listener gets events sent to everyone
// (emit, or emit_to Any). Otherwise, by the target the event was sent to:
//   App              → listeners App
//   AnyLabel(x)      → listeners AnyLabel, Window, Webview or WebviewWindow with label x
//   Window(x)        → listeners AnyLabel(x), Window(x), WebviewWindow(x)
//   Webview(x)       → listeners AnyLabel(x), Webview(x), WebviewWindow(x)
//   WebviewWindow(x) → listeners AnyLabel(x), Window(x), Webview(x), WebviewWindow(x)
bool target_matches(const EventTarget& listener, const std::optional<EventTarget>& sent) {
  if (listener.kind == Kind::any || !sent || sent->kind == Kind::any) return true;
  if (sent->kind == Kind::app) return listener.kind == Kind::app;
  // Past this line the labels are equal and the listener is one of the four labelled kinds, so the
  // switch only has to exclude the odd one out. For an event sent to Window("main"), a
  // Webview("main") listener fails there, while WebviewWindow("main") passes.
  if (listener.kind == Kind::app || listener.label != sent->label) return false;
  switch (sent->kind) {
    case Kind::any_label:
    case Kind::webview_window:
      return true;
    case Kind::window:
      return listener.kind != Kind::webview;
    case Kind::webview:
      return listener.kind != Kind::window;
    // Any and App were settled by the early returns above.
    default:
      return false;
  }
}

bool is_valid_event_name(std::string_view name) {
  for (const char c : name) {
    if (!ascii::is_alnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

std::string invalid_event_name_text(std::string_view name) {
  return "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name);
}

EventHub::EventHub(UiThread ui, Clock clock) : ui_(ui), clock_(std::move(clock)) {
  // An empty std::function would throw when on_close_requested() calls it. The steady clock keeps
  // the veto time independent of changes to the wall clock.
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void EventHub::emit(std::string_view event, const Json& payload) { deliver(std::nullopt, event, payload); }

void EventHub::emit_to(const EventTarget& target, std::string_view event, const Json& payload) {
  deliver(target, event, payload);
}

// Works in two phases: matching ids are collected under the lock, then the scripts go out after it
// is released. On the UI thread the scripts are evaluated at once, and anything that came back
// into the hub from there would lock the same non-recursive mutex again.
void EventHub::deliver(std::optional<EventTarget> sent, std::string_view event, const Json& payload) {
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> batches;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [webview, records] : listeners_) {
      std::vector<std::uint32_t> ids;
      for (const auto& record : records) {
        if (record.event == event && target_matches(record.target, sent)) ids.push_back(record.id);
      }
      // Each web view with a match gets one script for all its ids: with three listeners for
      // "tick" of which two match, one script carries two ids. Web views without a match get none.
      if (!ids.empty()) batches.emplace_back(webview, std::move(ids));
    }
  }
  for (auto& [webview, ids] : batches) {
    auto script = page_scripts::event_emit(event, payload, ids);
    // The task may be queued, so it owns its label and script and holds the platform pointer
    // rather than the hub.
    ui_.run([platform = &ui_.platform(), webview = std::move(webview), script = std::move(script)]() mutable {
      // Looked up when the task runs, because the web view may have gone since it was queued; the
      // event is then dropped for it.
      if (auto* view = platform->find_webview(webview)) view->evaluate_script(std::move(script));
    });
  }
}

std::string too_many_listeners_text() {
  return "this document already has " + std::to_string(max_listeners_per_document) +
         " event listeners; unlisten some before adding more";
}

// Returns true once the command is one of the four, whether it was resolved or rejected. False
// leaves the call unanswered, and the dispatcher then rejects it as not found.
bool EventHub::handle(std::string_view command, Invoke& invoke, Responder& responder) {
  const std::string name(command);
  // The label is copied, since a queued script can run after `invoke` is gone.
  const auto evaluate = [this, label = invoke.webview_label](std::string script) {
    ui_.run([platform = &ui_.platform(), label, script = std::move(script)]() mutable {
      if (auto* view = platform->find_webview(label)) view->evaluate_script(std::move(script));
    });
  };
  const auto read_event = [&]() -> std::expected<std::string, std::string> {
    auto event = read_arg<std::string>(invoke.payload, name, "event");
    if (!event) return event;
    if (!is_valid_event_name(*event)) return std::unexpected(invalid_event_name_text(*event));
    return event;
  };

  if (command == "listen") {
    auto event = read_event();
    if (!event) return responder.reject(event.error()), true;
    auto target = read_arg<EventTarget>(invoke.payload, name, "target");
    if (!target) return responder.reject(target.error()), true;
    auto handler = read_arg<std::uint32_t>(invoke.payload, name, "handler");
    if (!handler) return responder.reject(handler.error()), true;
    std::uint32_t id = 0;
    {
      std::lock_guard lock(mutex_);
      auto& records = listeners_[invoke.webview_label];
      // Checked before an id is taken, so a refused listen changes neither the records nor the
      // counter.
      if (records.size() >= max_listeners_per_document) return responder.reject(too_many_listeners_text()), true;
      // The counter is shared by all web views and is not reset by drop_webview(), so a new
      // document's listeners do not start again at the ids of the old one.
      id = next_id_++;
      records.push_back(Listener{*event, id, *target, *handler});
    }
    // Issued before the answer, so the page's side of the registration is under way before its
    // promise yields the id.
    evaluate(page_scripts::event_listen(*event, id, target->to_json(), *handler));
    responder.resolve(id);
    return true;
  }
  if (command == "unlisten") {
    auto event = read_event();
    if (!event) return responder.reject(event.error()), true;
    auto event_id = read_arg<std::uint32_t>(invoke.payload, name, "eventId");
    if (!event_id) return responder.reject(event_id.error()), true;
    // The record is moved out so that the script can be built and sent after the lock is released.
    std::optional<Listener> removed;
    {
      std::lock_guard lock(mutex_);
      if (auto found = listeners_.find(invoke.webview_label); found != listeners_.end()) {
        auto& records = found->second;
        for (auto it = records.begin(); it != records.end(); ++it) {
          // Id and event name must both match, and only the calling web view's records are
          // searched, so a page cannot remove another web view's listener.
          if (it->id == *event_id && it->event == *event) {
            removed = std::move(*it);
            records.erase(it);
            break;
          }
        }
      }
    }
    if (removed) evaluate(page_scripts::event_unlisten(removed->event, removed->id, removed->handler));
    // An unknown id also resolves with null, so unlistening twice is not an error.
    responder.resolve(nullptr);
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    // Stays empty for "emit", which deliver() takes as sent to everyone.
    std::optional<EventTarget> target;
    if (command == "emit_to") {
      auto read = read_arg<EventTarget>(invoke.payload, name, "target");
      if (!read) return responder.reject(read.error()), true;
      target = std::move(*read);
    }
    auto event = read_event();
    if (!event) return responder.reject(event.error()), true;
    auto payload = read_arg<std::optional<Json>>(invoke.payload, name, "payload");
    if (!payload) return responder.reject(payload.error()), true;
    // The sender's own web view is not skipped: its matching listeners hear the event too. A
    // payload that was left out goes out as null.
    deliver(target, *event, payload->value_or(nullptr));
    responder.resolve(nullptr);
    return true;
  }
  return false;
}

void EventHub::on_window_event(platform::Window& window, const platform::WindowEvent& event) {
  const Described described = describe(event);
  // Sent to the label, an event reaches that label's Window, Webview and WebviewWindow listeners alike; sent to
  // the window, not its web view's.
  EventTarget sent =
      described.for_every_handle ? EventTarget{Kind::any_label, window.label()} : EventTarget::window(window.label());
  deliver(std::move(sent), described.name, described.payload);
}

// With a naming listener, a request at 0 ms records a veto and returns false. A second at 2000 ms
// is inside the 3000 ms window, so it clears the veto and returns true without sending the event
// again. Had it come at 3000 ms or later, it would count as a first request and start a new veto.
bool EventHub::on_close_requested(platform::Window& window) {
  const std::string& label = window.label();
  const auto now = clock_();
  // Carries the decision out of the locked block, because deliver() below takes the same mutex. A
  // window that is about to close still sends the event.
  bool closing = false;
  {
    std::lock_guard lock(mutex_);
    bool vetoed = false;
    // Searches the listeners of every web view, since it is the target's label that names the
    // window, not the web view the listener lives in.
    for (const auto& [webview, records] : listeners_) {
      for (const auto& record : records) {
        if (record.event == close_requested && names_window(record.target, label)) vetoed = true;
      }
    }
    const auto previous = vetoes_.find(label);
    if (!vetoed) {
      // Without this, a listener added shortly afterwards would have its first veto overridden by
      // the stale one.
      if (previous != vetoes_.end()) vetoes_.erase(previous);
      closing = true;
    }
    // The user asked again while the page's last veto stands: the user wins.
    else if (previous != vetoes_.end() && now - previous->second < close_veto_window) {
      vetoes_.erase(previous);
      return true;
    } else {
      vetoes_.insert_or_assign(label, now);
    }
  }
  // Every listener the event matches hears of it, `Any` listeners included; only a listener that names the
  // window keeps it open.
  deliver(EventTarget::window(label), close_requested, nullptr);
  return closing;
}

void EventHub::drop_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  // Later events then skip this web view, and its next document starts with the full listener
  // allowance. Close vetoes are kept by window label and are not touched here.
  if (auto found = listeners_.find(webview_label); found != listeners_.end()) listeners_.erase(found);
}

std::size_t EventHub::listener_count(std::string_view webview_label) const {
  std::lock_guard lock(mutex_);
  const auto found = listeners_.find(webview_label);
  // Zero covers both a web view with no entry and one whose listeners were all removed, as
  // unlisten leaves the empty entry in place.
  return found == listeners_.end() ? 0 : found->second.size();
}

}  // namespace velix
