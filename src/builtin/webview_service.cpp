// The "webview" service: the web views, and the place and size of one, read at each call in physical pixels.
#include "builtin/builtins.hpp"
#include "builtin/window_json.hpp"

namespace velix::builtin {

Service webview_service(const BuiltinHooks&) {
  return Service{"webview", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   platform::Platform& platform = env.platform;
                   auto handle = [&platform](std::string_view command, Invoke& invoke, Responder& responder) {
                     if (command == "get_all_webviews") {
                       Json list = Json::array();
                       // The platform lists (web view label, window label) pairs.
                       for (const auto& [webview, window] : platform.webview_labels())
                         list.push_back(Json{{"windowLabel", window}, {"label", webview}});
                       responder.resolve(std::move(list));
                       return true;
                     }
                     // internal_toggle_devtools is not handled: this build has no developer tools.
                     if (command != "webview_position" && command != "webview_size") return false;
                     auto label = selected_label(invoke, command, invoke.webview_label);
                     if (!label) {
                       responder.reject(label.error());
                       return true;
                     }
                     platform::WebView* webview = platform.find_webview(*label);
                     if (webview == nullptr) {
                       responder.reject("webview not found");
                       return true;
                     }
                     responder.resolve(command == "webview_position" ? position_json(webview->position())
                                                                     : size_json(webview->size()));
                     return true;
                   };
                   return RunningService{{}, std::move(handle)};
                 }};
}

}  // namespace velix::builtin
