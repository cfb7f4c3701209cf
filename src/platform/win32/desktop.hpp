// The Windows desktop: known folders, the user's language, the file system queries the core's rules ask, folder
// windows and toasts, and the shell calls that carry out the opener's Windows plans.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_calls.hpp"
#include "platform/platform.hpp"
#include "platform/win32/toasts.hpp"

namespace velix::platform::win32 {

/// The folder of a Windows known folder by its name ("FOLDERID_LocalAppData"), through SHGetKnownFolderPath
/// with flags 0 and no user token; nullopt for an unknown name or a failed lookup.
[[nodiscard]] std::optional<std::string> known_folder(std::string_view name);

/// The shell calls (CoInitialize, ILCreateFromPathW, SHOpenFolderAndSelectItems, ILFree, ShellExecuteExW) and
/// file queries (GetFullPathNameW, GetFileAttributesW) the opener's Windows plans run through.
[[nodiscard]] WindowsOpenerCalls opener_calls();

/// The DesktopServices of the Windows edition: folders shown through SHOpenFolderAndSelectItems, notifications
/// in the document form as toasts, whose clicks go to `toast_clicks` (none when null). Launching by argument
/// vector has no Windows counterpart and fails with `not_on_windows_text`: the Windows opener runs programs through
/// opener_calls() instead.
[[nodiscard]] std::unique_ptr<DesktopServices> make_desktop(std::shared_ptr<ToastClicks> toast_clicks = nullptr);

/// The failure of launching by argument vector on Windows.
inline constexpr std::string_view not_on_windows_text = "not available on Windows";

}  // namespace velix::platform::win32
