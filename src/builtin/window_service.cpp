// The "window" service.
#include "bridge/page_scripts.hpp"
#include "builtin/builtins.hpp"

namespace velix::builtin {

Service window_service() {
  return Service::fixed("window", page_scripts::drag_region(),
                        [](std::string_view, Invoke&, Responder&) { return false; });
}

}  // namespace velix::builtin
