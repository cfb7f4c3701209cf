// The Windows toast calls of the notification service: the running Windows version and the toast display.
#pragma once

#include <cstdint>

#include "platform/desktop_calls.hpp"

namespace velix::platform::win32 {

/// The major version the kernel reports (RtlGetVersion, which no compatibility manifest shims); 0 when unknown.
[[nodiscard]] std::uint32_t windows_major_version();

/// The toast calls of this edition.
[[nodiscard]] WindowsToastCalls toast_calls();

}  // namespace velix::platform::win32
