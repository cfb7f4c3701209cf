// The "app" service: who the running program is, from the app context and the bundle-type marker.
#include <functional>
#include <map>

#include "builtin/builtins.hpp"
#include "builtin/bundle_type.hpp"
#include "context/context.hpp"

namespace velix::builtin {

namespace {

using Answer = std::function<Json(const Context&)>;

// register_listener and remove_listener serve mobile back-button events: not handled here.
const std::map<std::string_view, Answer, std::less<>>& app_answers() {
  // Built on the first call and then shared; the language makes that first build thread-safe. The
  // keys are views of string literals, which last as long as the program, and std::less<> lets a
  // lookup use any string_view without making a string.
  static const std::map<std::string_view, Answer, std::less<>> answers{
      {"version", [](const Context& c) { return Json(c.package.version.to_string()); }},
      {"name", [](const Context& c) { return Json(c.package.name); }},
      {"velix_version", [](const Context&) { return Json(std::string(velix_version)); }},
      {"identifier", [](const Context& c) { return Json(c.identity.identifier); }},
      {"bundle_type",
       [](const Context&) {
         // A marker with no known type is answered with JSON null, not with an error.
         const std::optional<std::string_view> type = bundle_type_of(bundle_marker());
         return type ? Json(std::string(*type)) : Json(nullptr);
       }},
      {"supports_multiple_windows", [](const Context&) { return Json(true); }},
  };
  return answers;
}

}  // namespace

Service app_service(const BuiltinHooks&) {
  return Service{"app", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   // The handler keeps a reference to the context itself, not to `env`, so the
                   // context must outlive the running service.
                   const Context& context = env.context;
                   return RunningService{{}, [&context](std::string_view command, Invoke&, Responder& responder) {
                                           const auto& answers = app_answers();
                                           const auto found = answers.find(command);
                                           // False reports an unknown command and leaves the
                                           // responder unused; a known one is answered before the
                                           // handler returns.
                                           if (found == answers.end()) return false;
                                           responder.resolve(found->second(context));
                                           return true;
                                         }};
                 }};
}

}  // namespace velix::builtin
