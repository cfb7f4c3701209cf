// Windows toasts: the running Windows version, which picks a toast's template, the toast display, and where a
// click on a toast goes.
#include "platform/win32/toasts.hpp"

#include <roapi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/win32/text.hpp"
#include "platform/win32/win32_platform.hpp"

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

void ToastClicks::attach(Win32Platform& platform) {
  std::scoped_lock lock(mutex_);
  platform_ = &platform;
}

void ToastClicks::detach() {
  std::scoped_lock lock(mutex_);
  platform_ = nullptr;
}

void ToastClicks::clicked() {
  std::scoped_lock lock(mutex_);
  if (platform_ == nullptr) return;
  // The platform outlives its queued tasks: a task posted after its loop ended is dropped.
  platform_->post([platform = platform_, label = window_label_] {
    auto* window = dynamic_cast<Win32Window*>(platform->find_window(label));
    if (window == nullptr || !window->alive()) return;
    const HWND hwnd = window->hwnd();
    ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd);
  });
}

namespace {

// The click handler's hold on the clicks: one shared_ptr on the heap, given up when the toast lets go.
nubo_toast_click click_of(std::shared_ptr<ToastClicks> clicks) {
  if (!clicks) return {nullptr, nullptr, nullptr};
  return {[](void* held) { (*static_cast<std::shared_ptr<ToastClicks>*>(held))->clicked(); },
          [](void* held) { delete static_cast<std::shared_ptr<ToastClicks>*>(held); },
          new std::shared_ptr<ToastClicks>(std::move(clicks))};
}

}  // namespace

std::expected<void, std::string> show_toast(std::string_view app_id, std::string_view document,
                                            std::shared_ptr<ToastClicks> clicks,
                                            const nubo_toast_activation& activation) {
  // Each thread that shows toasts enters the multithreaded apartment once. A thread already in another one (the
  // opener's CoInitialize on the same lane: RPC_E_CHANGED_MODE) still reaches the classes, whose objects are agile.
  thread_local const HRESULT runtime = RoInitialize(RO_INIT_MULTITHREADED);
  static_cast<void>(runtime);
  const std::wstring id = wide(app_id);
  const std::wstring xml = wide(document);
  const HRESULT shown = nubo_show_toast(&activation, id.data(), static_cast<UINT32>(id.size()), xml.data(),
                                        static_cast<UINT32>(xml.size()), click_of(std::move(clicks)));
  if (SUCCEEDED(shown)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "toast failed: 0x%08lx", static_cast<unsigned long>(shown));
  return std::unexpected(std::string(text));
}

std::expected<void, std::string> show_toast(std::string_view app_id, std::string_view document,
                                            std::shared_ptr<ToastClicks> clicks) {
  return show_toast(app_id, document, std::move(clicks), nubo_toast_runtime_activation());
}

}  // namespace velix::platform::win32
