// The "path" service.
#include "bridge/page_scripts.hpp"
#include "builtin/builtins.hpp"

namespace velix::builtin {

Service path_service() {
  return Service{"path", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   return RunningService{page_scripts::path_values(env.form),
                                         [](std::string_view, Invoke&, Responder&) { return false; }};
                 }};
}

}  // namespace velix::builtin
