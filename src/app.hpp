// Start-up of NUBO desktop: services, command handler, app context on its own thread, then the platform's loop.
#pragma once

#include <string>
#include <string_view>

namespace nubo {

/// Assembles the application and runs it until the last window closes; returns the exit status. A start-up
/// failure does not return: one line on stderr, then exit status 101.
[[nodiscard]] int run();

namespace detail {

/// The host part of an https origin ("https://127.0.0.1:18443" gives "127.0.0.1"; brackets of an IPv6 address
/// are dropped).
[[nodiscard]] std::string host_of_origin(std::string_view origin);

/// Makes the allocator give large blocks (request bodies, images) back to the system when they are freed, instead
/// of keeping them in the heap.
void keep_large_blocks_out_of_the_heap();

/// One fatal-error report line (without the line break), naming the thread it comes from.
[[nodiscard]] std::string fatal_report(std::string_view thread, std::string_view message);

}  // namespace detail

}  // namespace nubo
