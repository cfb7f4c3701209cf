// The per-platform addresses of the app scheme and the other custom schemes, and the path separators pages see.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velix {

/// How the web view reaches our custom schemes on one platform. Every bridge rule keeps its shape; only these
/// addresses and names differ.
struct PlatformForm {
  /// The platform name the page scripts carry ("linux", "windows").
  std::string name;
  /// true: schemes are reached as "http://<scheme>.localhost" (WebView2); false: as "<scheme>://localhost"
  /// (WebKitGTK custom schemes).
  bool http_localhost = false;
  /// Path separator and list delimiter of the platform's file paths.
  std::string path_separator;
  std::string path_delimiter;

  /// The Linux (WebKitGTK) form: "velix://localhost", "<scheme>://localhost/", "/" and ":".
  [[nodiscard]] static PlatformForm linux_form();
  /// The Windows (WebView2) form: "http://velix.localhost", "http://<scheme>.localhost/", "\" and ";".
  [[nodiscard]] static PlatformForm windows_form();
  /// The form of the platform this program was built for.
  [[nodiscard]] static PlatformForm native();

  /// The base address of a scheme without a trailing "/": "velix://localhost" or "http://velix.localhost".
  [[nodiscard]] std::string scheme_base(std::string_view scheme) const;
  /// The base address of a scheme with its trailing "/", where page addresses of that scheme begin.
  [[nodiscard]] std::string scheme_address(std::string_view scheme) const;
  /// The text before and after a scheme's name in its address with the trailing "/": ("http://", ".localhost/")
  /// or ("", "://localhost/"). The page scripts build addresses from these.
  [[nodiscard]] std::pair<std::string, std::string> scheme_address_parts() const;
  /// The app scheme's base address.
  [[nodiscard]] std::string app_base_url() const;
};

}  // namespace velix
