// Windows toasts: the running Windows version, which picks a toast's template, and the toast display.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velix::platform::win32 {

/// The major version the kernel reports (RtlGetVersion, which no compatibility manifest shims); 0 when unknown.
[[nodiscard]] std::uint32_t windows_major_version();

/// Shows a toast document under an application identity.
[[nodiscard]] std::expected<void, std::string> show_toast(std::string_view app_id, std::string_view document);

}  // namespace velix::platform::win32
