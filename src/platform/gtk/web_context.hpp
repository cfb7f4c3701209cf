// The engine's web context: persistent profile, our URL schemes, TLS exception, languages, WebDriver access.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/errors.hpp"

namespace velix::platform::gtk {

/// One certificate the engine accepts for one host, for test builds against a self-signed server.
struct TlsException {
  std::string host;
  std::filesystem::path certificate_file;
};

/// What a web context is made from.
struct WebContextSettings {
  /// The profile folder; created with its parents. None: the engine's default folders.
  std::optional<std::filesystem::path> data_directory;
  std::vector<std::string> languages;
  std::optional<TlsException> tls_exception;
  /// The URL schemes served by the views' hosts: the app scheme first, then the ipc scheme (WebViewSpec::schemes).
  std::vector<std::string> schemes;
};

/// Creates a web context whose schemes are served by the views' hosts; more schemes than it has roles for fail.
[[nodiscard]] std::expected<ObjectPtr<WebKitWebContext>, std::string> create_web_context(
    const WebContextSettings& settings);

}  // namespace velix::platform::gtk
