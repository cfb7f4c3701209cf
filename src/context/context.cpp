// Assembles the app context from the identity, window, grants, page bundle and icon pieces.
#include "context/context.hpp"

#include "page_scripts/embedded.hpp"

namespace velix {

// Scans in creation order and returns the first match. The pointer refers into `windows`, so
// adding to or removing from that vector can leave it dangling.
const WindowConfig* Context::find_window(std::string_view label) const {
  for (const WindowConfig& window : windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

}  // namespace velix

namespace nubo {

std::expected<velix::Context, std::string> build_context() {
  // The steps that can fail run first, so an error returns before any context exists.
  auto identity = build_identity();
  if (!identity) return std::unexpected(std::move(identity.error()));
  auto start = start_url();
  if (!start) return std::unexpected(std::move(start.error()));
  auto grants = build_grants();
  if (!grants) return std::unexpected(std::move(grants.error()));

  velix::Context context;
  // Must stay ahead of the next line, which moves the identity away; swapped, the package
  // information would be built from a moved-from object.
  context.package = build_package_info(*identity);
  context.identity = std::move(*identity);
  context.windows.push_back(build_main_window(std::move(*start)));
  context.app = build_app_settings();
  context.default_window_icon = default_window_icon();
  context.global_api_scripts = {velix::page_scripts::embedded::api_notification,
                                velix::page_scripts::embedded::api_opener};
  context.grants = std::move(*grants);
  // Stores an address, not a copy, so the bundle has to outlive the context.
  context.page_bundle = &page_bundle();
  return context;
}

}  // namespace nubo
