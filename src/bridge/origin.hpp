// The origin class of a call (local app pages or remote pages) and whether a call needs a grant: the
// bridge's side of the permission check; the grants hold the tables and the resolution.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/grants.hpp"
#include "url/url.hpp"

namespace velix {

/// Decides the origin class of pages for one app scheme base address and the schemes registered with the web
/// view. Built once; classify() parses nothing but the page URL.
///
/// Two address forms exist, picked from the base address:
/// - http form (base "http://velix.localhost", as WebView2 serves custom schemes): a page whose scheme is
///   "http" and whose host is a registered scheme's name + ".localhost" is local;
/// - custom-scheme form (base "velix://localhost", as WebKitGTK serves them): a page whose scheme is a
///   registered scheme's name and whose host is exactly "localhost" is local.
/// In both forms a page with the base's scheme and host, or with the base's scheme, host and port (one that
/// can be written relative to the base), is local. Everything else is remote.
class OriginClassifier {
 public:
  /// Fails when `app_base_url` does not parse or has no host.
  [[nodiscard]] static std::expected<OriginClassifier, std::string> create(
      std::string_view app_base_url, std::span<const std::string> registered_schemes);

  /// The origin class of a page URL text; a text that does not parse is remote with nothing admitted.
  [[nodiscard]] CallOrigin classify(std::string_view page_url) const;
  /// The origin class of an already parsed page URL.
  [[nodiscard]] CallOrigin classify(url::Url page_url) const;
  /// True when the parsed page URL is local.
  [[nodiscard]] bool is_local(const url::Url& page_url) const;

 private:
  OriginClassifier() = default;
  url::Url base_;
  bool http_form_ = false;
  std::vector<std::string> local_hosts_;    ///< http form: "<scheme>.localhost"
  std::vector<std::string> local_schemes_;  ///< custom-scheme form: "<scheme>"
};

/// One-shot form of OriginClassifier, for callers that classify a single page.
[[nodiscard]] CallOrigin classify_origin(std::string_view page_url, std::string_view app_base_url,
                                         std::span<const std::string> registered_schemes);

/// Whether the bridge must find a grant before running a call: every "plugin:" identifier except the channel
/// data command, and a bare identifier only from a remote page or when the app's own commands are catalogued.
[[nodiscard]] bool needs_grant(std::string_view identifier, bool origin_is_remote, bool app_commands_flag);

}  // namespace velix
