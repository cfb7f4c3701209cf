// Registers the built-in services that builtins.txt lists.
#include "builtin/builtins.hpp"

namespace velix::builtin {

void register_builtins(Builder& builder, BuiltinHooks hooks) { register_listed(builder, hooks); }

}  // namespace velix::builtin
