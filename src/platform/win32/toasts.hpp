// Windows toasts: the running Windows version, which picks a toast's template, the toast display, and where a
// click on a toast goes.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/win32/toasts_winrt.h"

namespace velix::platform::win32 {

class Win32Platform;

/// The major version the kernel reports (RtlGetVersion, which no compatibility manifest shims); 0 when unknown.
[[nodiscard]] std::uint32_t windows_major_version();

/// Where clicks on our toasts go: the platform while it runs. The runtime reports a click on a thread of its own;
/// it is carried to the UI thread, where the window of `window_label` is restored and focused.
class ToastClicks {
 public:
  explicit ToastClicks(std::string window_label) : window_label_(std::move(window_label)) {}
  /// From now on clicks reach `platform`.
  void attach(Win32Platform& platform);
  /// From now on clicks are dropped; call it before the platform goes.
  void detach();
  /// A toast was clicked (any thread).
  void clicked();

 private:
  const std::string window_label_;
  std::mutex mutex_;
  Win32Platform* platform_ = nullptr;
};

/// Shows a toast document under an application identity through `activation`, with its clicks going to `clicks`
/// (which may be null). The thread initialises the Windows Runtime on its first toast. The error names the failed
/// call's HRESULT; nobody is told of it.
[[nodiscard]] std::expected<void, std::string> show_toast(std::string_view app_id, std::string_view document,
                                                          std::shared_ptr<ToastClicks> clicks,
                                                          const nubo_toast_activation& activation);

/// The same with the runtime's own activation calls.
[[nodiscard]] std::expected<void, std::string> show_toast(std::string_view app_id, std::string_view document,
                                                          std::shared_ptr<ToastClicks> clicks);

}  // namespace velix::platform::win32
