// The list of built-in services.
#include "builtin/builtins.hpp"

#include "builtin/menu_service.hpp"

namespace velix::builtin {

void register_builtins(Builder& builder, BuiltinHooks hooks) {
  builder.register_builtin(app_service());
  builder.register_builtin(path_service(std::move(hooks.known_folder)));
  builder.register_builtin(image_service());
  builder.register_builtin(resources_service());
  builder.register_builtin(window_service());
  builder.register_builtin(webview_service());
  builder.register_builtin(menu_service());
}

}  // namespace velix::builtin
