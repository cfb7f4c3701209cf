// A named thread with a stack of a chosen size, run to its end (pthreads on Linux, the Win32 API on Windows).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velix {

/// Runs `body` on a new thread named `name` with a stack of `stack_size` bytes and waits until it returns. The
/// error, when the thread cannot be started, is the system's message followed by " (os error N)". Linux keeps
/// the first 15 bytes of the name.
[[nodiscard]] std::expected<void, std::string> run_on_own_thread(std::string_view name, std::size_t stack_size,
                                                                 const std::function<void()>& body);

/// The name the system holds for the calling thread (empty if it has none or cannot say).
[[nodiscard]] std::string current_thread_name();

}  // namespace velix
