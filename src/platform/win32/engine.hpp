// The engine boundary of the Windows edition: what puts a web view into a window, and the view it puts there.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace velix::platform::win32 {

class Win32Window;

/// The web view an engine puts into a window. Used on the UI thread only.
class Win32WebView : public WebView {
 public:
  /// Keeps the view covering its window's client area; called after every size or DPI change.
  virtual void fit() = 0;
  /// Runs a predefined edit item (copy, cut, paste, select all, undo, redo) in the page.
  virtual void edit(MenuAction action) = 0;
  /// Moves keyboard focus into the page, to the element that had it last (the page's focus events fire).
  virtual void focus() = 0;
  /// Tells the view its window moved on the screen, so the engine's pop-ups (selects, autofill, IME) follow.
  virtual void window_moved() = 0;
};

/// Puts a web view into a new window: the shipped program's WebView2 boundary, or a test's stand-in.
class Engine {
 public:
  virtual ~Engine() = default;
  /// Creates the view that fills `window`; the error is the whole reason start-up fails.
  [[nodiscard]] virtual std::expected<std::unique_ptr<Win32WebView>, std::string> create_view(Win32Window& window,
                                                                                              const WebViewSpec& spec,
                                                                                              Core& core) = 0;
};

}  // namespace velix::platform::win32
