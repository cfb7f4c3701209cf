// The Windows shell calls that carry out the opener's Windows plans, as call tables the Win32 edition fills in:
// the opener decides every step by the shell's rules, the edition only performs each call (tests fill the
// tables with recording fakes).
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

/// The failure of a path the shell makes no item ID list of.
[[nodiscard]] inline std::string id_list_failure_text(std::string_view path) {
  std::string text = "Failed to convert path '";
  text.append(path).append("' to ITEMIDLIST");
  return text;
}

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

}  // namespace velix::platform
