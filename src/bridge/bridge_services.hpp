// The bridge's own services: "event" (listeners and emits) and "__VELIX_CHANNEL__" (fetching parked answers).
#pragma once

#include "bridge/service.hpp"

namespace velix {

/// The "event" service: its handler is the shell's EventHub; its start-up script defines the page's
/// `unregisterListener`.
[[nodiscard]] Service event_service();

/// The channel data service: "fetch" hands the calling document the answer parked under the id in its
/// "Velix-Channel-Id" header.
[[nodiscard]] Service channel_data_service();

}  // namespace velix
