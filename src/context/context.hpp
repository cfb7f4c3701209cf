// The app context: every compiled-in value the platform and the bridge read, assembled once at start-up.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "context/grants.hpp"
#include "context/identity.hpp"
#include "context/page_bundle.hpp"
#include "context/window_icon.hpp"

namespace velix {

/// Built on the context thread, then moved to the first thread and never changed; only the grant tables have
/// inner state (behind their own lock).
struct Context {
  Identity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;  ///< in creation order
  AppSettings app;
  /// Straight-alpha RGBA pixels in static storage.
  IconPixels default_window_icon;
  /// The services' page-global API scripts, injected in this order after the bridge's own `window.__VELIX__`
  /// bundle when app.with_global_api is on: the notification service's, then the URL-opening service's.
  std::vector<std::string_view> global_api_scripts;
  /// Never null in a built context; behind a pointer because the tables hold a lock and must not move.
  std::unique_ptr<Grants> grants;
  /// The compiled-in local page files; never null in a built context.
  const PageBundle* page_bundle = nullptr;

  /// The window record with this label, or nullptr.
  [[nodiscard]] const WindowConfig* find_window(std::string_view label) const;
};

}  // namespace velix

namespace nubo {

/// Assembles this application's context: identity, package information, the `main` window, app settings,
/// window icon, grants and page bundle. The error is the failing step's text (version, start URL or grants).
[[nodiscard]] std::expected<velix::Context, std::string> build_context();

}  // namespace nubo
