// The built-in "event" service as the builder registers it.
#pragma once

#include "bridge/service.hpp"

namespace velix::detail {

/// The "event" service: its handler forwards to the shell's EventHub, which setup() hands it; its start-up
/// script defines the page's `unregisterListener`.
[[nodiscard]] Service event_service();

}  // namespace velix::detail
