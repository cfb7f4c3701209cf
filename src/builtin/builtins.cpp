// The list of built-in services.
#include "builtin/builtins.hpp"

namespace velix::builtin {

void register_builtins(Builder& builder, BuiltinHooks hooks) {
  builder.register_builtin(app_service());
  builder.register_builtin(path_service(std::move(hooks.known_folder)));
  builder.register_builtin(image_service());
  builder.register_builtin(resources_service());
  builder.register_builtin(window_service());
  builder.register_builtin(webview_service());
}

}  // namespace velix::builtin
