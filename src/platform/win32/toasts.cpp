// Windows toasts: the running Windows version, which picks a toast's template, and the toast display.
#include "platform/win32/toasts.hpp"

#include <windows.h>

#include <string>

namespace velix::platform::win32 {

std::uint32_t windows_major_version() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return 0;
  const auto get_version =
      reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (get_version == nullptr) return 0;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return 0;
  return info.dwMajorVersion;
}

std::expected<void, std::string> show_toast(std::string_view, std::string_view) {
  // The WinRT toast classes are not bound in this build yet: the display ends here, as any of its failures do.
  return std::unexpected(std::string("the Windows toast classes are not bound in this build"));
}

}  // namespace velix::platform::win32
