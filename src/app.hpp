// Start-up of NUBO desktop on Linux: the shared steps (startup.hpp), then the GTK platform's loop.
#pragma once

#include <string>
#include <string_view>

#include "startup.hpp"

namespace nubo {

/// Assembles the application and runs it until the last window closes; returns the exit status. A start-up
/// failure does not return: one line on stderr, then exit status 101.
[[nodiscard]] int run();

namespace detail {

/// The host part of an https origin ("https://127.0.0.1:8443" gives "127.0.0.1"; brackets of an IPv6 address
/// are dropped).
[[nodiscard]] std::string host_of_origin(std::string_view origin);

/// Lets the heap keep the room of a freed request body up to 32 MiB for the next one; the web view gives free room
/// back to the system once bodies stop coming (Gtk3WebView::trim_heap_soon). Larger blocks get mappings of
/// their own, returned when freed.
void tune_heap_for_request_bodies();

}  // namespace detail

}  // namespace nubo
