// The list of built-in services.
#include "builtin/builtins.hpp"

#include "builtin/menu_service.hpp"

namespace velix::builtin {

void register_builtins(Builder& builder) {
  builder.register_builtin(path_service());
  builder.register_builtin(window_service());
  builder.register_builtin(menu_service());
}

}  // namespace velix::builtin
