// The "menu" service: native menus built by pages, shown as menu bars and context menus, reporting picks.
#pragma once

#include "bridge/service.hpp"

namespace velix::builtin {

/// "menu": menus and items as resources of the calling window; activations go to the channel given at creation.
[[nodiscard]] Service menu_service();

}  // namespace velix::builtin
