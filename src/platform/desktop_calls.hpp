// The system calls that carry out the desktop services' plans, as call tables an edition fills in: the services
// decide every step, an edition only performs each call (tests fill the tables with recording fakes).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/os_error.hpp"

namespace velix::platform {

/// Text as the Windows API takes it: UTF-16 code units (wchar_t there).
using WideText = std::u16string;

/// An item ID list handle as the Windows shell returns it; 0 is null.
using IdList = std::uintptr_t;

/// `nShow` value SW_SHOWNORMAL.
inline constexpr std::int32_t sw_shownormal = 1;

/// The `SHELLEXECUTEINFOW` members a plan sets; every member not named here (hwnd, lpDirectory, hInstApp,
/// lpIDList, lpClass, hkeyClass, dwHotKey, hIcon, hProcess) is zero or null.
struct ShellExecuteRecord {
  std::uint32_t size = 112;  ///< cbSize: the record's size on x86-64
  std::uint32_t mask = 0;    ///< fMask
  std::optional<WideText> verb;
  WideText file;
  std::optional<WideText> parameters;
  std::int32_t show = sw_shownormal;  ///< nShow

  bool operator==(const ShellExecuteRecord&) const = default;
};

/// The Windows shell calls a folder display, a reveal and an open run through.
struct WindowsShell {
  std::function<void()> co_initialize;
  std::function<IdList(const WideText&)> create_id_list;
  /// SHOpenFolderAndSelectItems; the HRESULT.
  std::function<std::int32_t(IdList folder, std::span<const IdList> items)> open_folder_and_select;
  std::function<void(IdList)> free_id_list;
  /// ShellExecuteExW; on FALSE the GetLastError code and its message.
  std::function<std::expected<void, OsError>(const ShellExecuteRecord&)> shell_execute;
};

/// File-system questions a Windows reveal asks.
struct WindowsFileQueries {
  /// GetFullPathNameW: the absolute form, or the system's error.
  std::function<std::expected<WideText, OsError>(const WideText&)> full_path;
  std::function<bool(const WideText&)> exists;
  std::function<bool(const WideText&)> is_folder;
};

/// The Windows shell and file system as the opener's Windows plans call them.
struct WindowsOpenerCalls {
  WindowsShell shell;
  WindowsFileQueries files;
};

/// The Windows toast calls a notification is shown through.
struct WindowsToastCalls {
  /// The major version of the running Windows (RtlGetVersion), which picks the toast template.
  std::function<std::uint32_t()> windows_major;
  /// Shows the toast document under the application identity; the service drops a failure unseen.
  std::function<std::expected<void, std::string>(std::string_view app_id, std::string_view document)> show;
};

}  // namespace velix::platform
