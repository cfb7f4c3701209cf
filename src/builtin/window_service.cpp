// The "window" service: window and monitor queries read from the window system at each call, in physical
// pixels, and the double-click maximise of drag regions.
#include <cmath>
#include <functional>
#include <map>

#include "bridge/page_scripts.hpp"
#include "builtin/builtins.hpp"
#include "builtin/window_json.hpp"
#include "support/json_args.hpp"

namespace velix::builtin {

namespace {

using platform::Platform;
using platform::Window;

using WindowQuery = std::function<Json(Window&)>;
using DesktopQuery = std::function<Json(const Platform&)>;

// Takes a pointer to a const member function, so the boolean entries below differ just in the
// method they name, and each answers a JSON true or false.
Json flag(bool (Window::*query)() const, Window& window) { return Json((window.*query)()); }

// Commands that read one selected window.
const std::map<std::string_view, WindowQuery, std::less<>>& window_queries() {
  // Built on the first call and only read afterwards; the language makes that first initialisation
  // safe between threads. The keys are views of string literals, which live as long as the
  // program, so a key added here must not view a temporary string.
  static const std::map<std::string_view, WindowQuery, std::less<>> queries{
      {"scale_factor", [](Window& w) { return Json(w.scale_factor()); }},
      {"inner_position", [](Window& w) { return position_json(w.inner_position()); }},
      {"outer_position", [](Window& w) { return position_json(w.outer_position()); }},
      {"inner_size", [](Window& w) { return size_json(w.inner_size()); }},
      {"outer_size", [](Window& w) { return size_json(w.outer_size()); }},
      {"is_fullscreen", [](Window& w) { return flag(&Window::is_fullscreen, w); }},
      {"is_minimized", [](Window& w) { return flag(&Window::is_minimized, w); }},
      {"is_maximized", [](Window& w) { return flag(&Window::is_maximized, w); }},
      {"is_focused", [](Window& w) { return flag(&Window::is_focused, w); }},
      {"is_decorated", [](Window& w) { return flag(&Window::is_decorated, w); }},
      {"is_resizable", [](Window& w) { return flag(&Window::is_resizable, w); }},
      {"is_maximizable", [](Window& w) { return flag(&Window::is_maximizable, w); }},
      {"is_minimizable", [](Window& w) { return flag(&Window::is_minimizable, w); }},
      {"is_closable", [](Window& w) { return flag(&Window::is_closable, w); }},
      {"is_visible", [](Window& w) { return flag(&Window::is_visible, w); }},
      {"is_enabled", [](Window& w) { return flag(&Window::is_enabled, w); }},
      {"is_always_on_top", [](Window& w) { return flag(&Window::is_always_on_top, w); }},
      {"title", [](Window& w) { return Json(w.title()); }},
      {"theme", [](Window& w) { return Json(w.is_dark_theme() ? "dark" : "light"); }},
      {"current_monitor", [](Window& w) { return monitor_json(w.current_monitor()); }},
      // A window the user cannot resize keeps its size: the drag region's double click leaves it alone.
      {"internal_toggle_maximize",
       [](Window& w) {
         // Both conditions must hold: a resizable window whose maximising is switched off is left
         // alone too.
         if (w.is_resizable() && w.is_maximizable()) w.toggle_maximize();
         // The answer is null whether or not the window toggled, so the caller learns nothing
         // about the outcome from it.
         return Json(nullptr);
       }},
  };
  return queries;
}

// Commands about the desktop; they still select a window, so a wrong label is refused as for the others.
const std::map<std::string_view, DesktopQuery, std::less<>>& desktop_queries() {
  // These entries take the platform instead of a window, since their answers do not depend on
  // which window was selected.
  static const std::map<std::string_view, DesktopQuery, std::less<>> queries{
      {"primary_monitor", [](const Platform& p) { return monitor_json(p.primary_monitor()); }},
      {"available_monitors",
       [](const Platform& p) {
         // Starting from an explicit array makes an empty monitor list answer [] to the page; a
         // default-constructed Json would answer null.
         Json list = Json::array();
         for (const auto& monitor : p.monitors()) list.push_back(monitor_json(monitor));
         return list;
       }},
      {"cursor_position", [](const Platform& p) { return position_json(p.cursor_position()); }},
  };
  return queries;
}

/// A coordinate of "monitor_from_point": any number; null (what a page's NaN becomes in JSON) is NaN.
std::expected<double, std::string> coordinate(const Invoke& invoke, std::string_view key) {
  // The value is first read as plain JSON so that null can be recognised before the second read
  // asks for a number. The error text of either read goes back to the caller.
  auto value = read_arg<Json>(invoke.payload, "monitor_from_point", key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_null()) return std::nan("");
  return read_arg<double>(invoke.payload, "monitor_from_point", key);
}

// Answers the responder once on whichever path it takes. The coordinates are checked in order, so
// when both are unreadable the rejection carries the error for "x".
void monitor_from_point(const Platform& platform, const Invoke& invoke, Responder& responder) {
  const auto x = coordinate(invoke, "x");
  if (!x) return responder.reject(x.error());
  const auto y = coordinate(invoke, "y");
  if (!y) return responder.reject(y.error());
  // A point that is not finite lies on no monitor, so this is a normal null answer and not a
  // rejection. For example, {"x": null, "y": 10} gives NaN for x and stops here, before the
  // platform is asked.
  if (!std::isfinite(*x) || !std::isfinite(*y)) return responder.resolve(Json(nullptr));
  responder.resolve(monitor_json(platform.monitor_from_point(*x, *y)));
}

}  // namespace

Service window_service(const BuiltinHooks&) {
  return Service{
      "window", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
        Platform& platform = env.platform;
        // The handler is kept in the RunningService and holds the platform by reference, so the
        // platform must live at least as long. It returns true once it has answered through the
        // responder, and false, with the responder untouched, for a command it does not know.
        auto handle = [&platform](std::string_view command, Invoke& invoke, Responder& responder) {
          // Answered before any label is read, so a wrong `label` argument cannot make this
          // command fail.
          if (command == "get_all_windows") {
            responder.resolve(Json(platform.window_labels()));
            return true;
          }
          const auto& windows = window_queries();
          const auto& desktop = desktop_queries();
          const auto window_query = windows.find(command);
          const auto desktop_query = desktop.find(command);
          // Unknown names leave here before the payload is read. "monitor_from_point" is named
          // separately because it needs the payload and the responder, which the function types of
          // the two maps do not pass on; a further command of that kind has to be added to this
          // test as well.
          if (window_query == windows.end() && desktop_query == desktop.end() && command != "monitor_from_point")
            return false;
          auto label = selected_label(invoke, command, invoke.window_label);
          // A rejected call still counts as handled, hence true; false would say that the command
          // is unknown.
          if (!label) {
            responder.reject(label.error());
            return true;
          }
          // The window is looked up anew for each call and the pointer is not kept, so a label
          // whose window no longer exists is rejected instead of reaching a stale pointer.
          Window* window = platform.find_window(*label);
          if (window == nullptr) {
            responder.reject("window not found");
            return true;
          }
          // The last branch needs no test of the name: the check above let through just the names
          // in the two maps and "monitor_from_point".
          if (window_query != windows.end()) {
            responder.resolve(window_query->second(*window));
          } else if (desktop_query != desktop.end()) {
            responder.resolve(desktop_query->second(platform));
          } else {
            monitor_from_point(platform, invoke, responder);
          }
          return true;
        };
        return RunningService{page_scripts::drag_region(), std::move(handle)};
      }};
}

}  // namespace velix::builtin
