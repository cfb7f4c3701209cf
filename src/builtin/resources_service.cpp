// The "resources" service: a page lets go of a host-side object it holds by number.
#include "bridge/resource_table.hpp"
#include "builtin/builtins.hpp"
#include "support/json_args.hpp"

namespace velix::builtin {

// Lets a page release a host-side object: the single command, "close", reads the number, asks the
// shared resource tables to drop it on behalf of the calling window, and answers at once with null
// or an error text.
Service resources_service(const BuiltinHooks&) {
  return Service{"resources", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   ResourceTables& resources = env.resources;
                   auto handle = [&resources](std::string_view command, Invoke& invoke, Responder& responder) {
                     if (command != "close") return false;
                     const auto rid = read_arg<std::uint32_t>(invoke.payload, command, "rid");
                     if (!rid) {
                       responder.reject(rid.error());
                     } else if (resources.close(invoke.window_label, *rid)) {
                       responder.resolve(Json(nullptr));
                     } else {
                       responder.reject(invalid_resource_text(*rid));
                     }
                     return true;
                   };
                   return RunningService{{}, std::move(handle)};
                 }};
}

}  // namespace velix::builtin
