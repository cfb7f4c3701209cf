// The list of built-in services.
#include "builtin/builtins.hpp"

namespace velix::builtin {

void register_builtins(Builder& builder) {
  builder.register_builtin(path_service());
  builder.register_builtin(window_service());
}

}  // namespace velix::builtin
