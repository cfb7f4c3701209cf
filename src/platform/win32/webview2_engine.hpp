// The WebView2 engine behind the `Engine` seam, written against the SDK's own interfaces: the environment, the
// controller on a child window, the settings, the handlers, the page scripts, both transports and the host's drop
// target. Where the environment comes from is given: the loader's entry point in the shipped program, a scripted
// engine in tests.
#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <WebView2.h>
// clang-format on

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32/win32_platform.hpp"

namespace velix::platform::win32 {

/// CreateCoreWebView2EnvironmentWithOptions: browser folder, user data folder, options, completion handler.
using CreateEnvironment = std::function<HRESULT(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>;

/// Reached for once per web view, after its data folder exists: the environment's entry point, or the whole
/// reason start-up fails (no runtime, no loader).
using EnvironmentSource = std::function<std::expected<CreateEnvironment, std::string>()>;

/// The runtime version the pinned SDK was built against, announced as the oldest compatible one.
inline constexpr wchar_t target_browser_version[] = L"156.0.4314.35";

/// The engine that creates each view through `source`.
[[nodiscard]] std::unique_ptr<Engine> make_sdk_engine(EnvironmentSource source);

/// The host's drop target on a view this engine made (nullptr for any other view, or with file drops off).
[[nodiscard]] IDropTarget* drop_target_of(Win32WebView& view);

}  // namespace velix::platform::win32
