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

/// Makes the allocator give large blocks (request bodies, images) back to the system when they are freed, instead
/// of keeping them in the heap.
void keep_large_blocks_out_of_the_heap();

}  // namespace detail

}  // namespace nubo
