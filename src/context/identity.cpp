// The values of this program's identity, package information, `main` window and app settings.
#include "context/identity.hpp"

#include "context/hosted_origin.hpp"

namespace nubo {

// Assembles the program's fixed description from compiled-in constants, sharing no mutable state
// between calls. The two functions that parse text can fail and return the parser's message with
// context, so a caller checks them before going on: the identity then feeds the package
// information, and the parsed URL is moved into the window record.
std::expected<velix::Identity, std::string> build_identity() {
  auto version = velix::semver::parse(version_text);
  if (!version) return std::unexpected("invalid version " + std::string(version_text) + ": " + version.error());
  velix::Identity identity;
  identity.product_name = product_name;
  identity.version = std::move(*version);
  identity.identifier = identifier;
  return identity;
}

velix::PackageInfo build_package_info(const velix::Identity& identity) {
  return velix::PackageInfo{
      .name = identity.product_name,
      .version = identity.version,
      .authors = "you",
      .description = "A Velix App",
      .package_name = "nubo-desktop",
  };
}

std::expected<velix::url::Url, std::string> start_url() {
  // The slash is appended unconditionally, so the origin constant must not end in one, or the path
  // would start with two.
  const std::string text = std::string(hosted_origin) + "/";
  auto parsed = velix::url::parse(text);
  if (!parsed) return std::unexpected("invalid start URL " + text + ": " + parsed.error().message);
  return std::move(*parsed);
}

velix::WindowConfig build_main_window(velix::url::Url start) {
  velix::WindowConfig window;
  window.label = main_window_label;
  // Replaces the record's default, the local index.html, so the window opens on the network page.
  window.url = velix::ExternalUrl{std::move(start)};
  window.width = 1360;
  window.height = 860;
  window.min_width = 960;
  window.min_height = 600;
  window.title = product_name;
  // Everything else keeps the record's neutral value.
  return window;
}

velix::AppSettings build_app_settings() {
  velix::AppSettings app;
  app.with_global_api = true;
  return app;
}

}  // namespace nubo
