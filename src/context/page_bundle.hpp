// The compiled-in local page files and the app-scheme request handler that serves them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velix {

/// One stored page file: its key (a path beginning with "/") and one complete brotli stream of its bytes.
struct BundleFile {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

/// Whether a content-security hash belongs to a script or a style.
enum class CspHashKind { script, style };

/// One content-security hash, such as "'sha256-…'" for a script file.
struct CspHash {
  std::string_view text;
  CspHashKind kind = CspHashKind::script;
};

/// The inline script and style hashes of one HTML file.
struct PageHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

/// Read-only page files, fixed at build time; every view points at static storage (or, in tests, at storage
/// that outlives the bundle).
struct PageBundle {
  std::span<const BundleFile> files;        ///< in their fixed order; looked up by exact key
  std::span<const CspHash> script_hashes;   ///< hashes of the script files
  std::span<const PageHashes> page_hashes;  ///< per HTML file; empty for our pages

  /// The stored stream for `key` (exact match), or nullopt.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> stored(std::string_view key) const;
  /// The decompressed bytes of `key`, decompressed anew; nullopt when the key is missing or its stream is bad.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> find(std::string_view key) const;
};

/// One response header, in the order it is sent.
struct AppHeader {
  std::string name;
  std::string value;
};

/// The app-scheme handler's answer; the platform turns it into its engine's response.
struct AppResponse {
  int status = 200;
  std::vector<AppHeader> headers;
  std::vector<std::uint8_t> body;
};

/// Serves one request to the app scheme ("velix://localhost/<path>") from `bundle`. Pure: reads nothing but
/// its arguments. Every request gets one of the bundle's files (200) or the "asset not found: " text (500).
[[nodiscard]] AppResponse serve_app_request(const PageBundle& bundle, std::string_view request_url,
                                            std::string_view window_origin);

/// The window origin that app-scheme responses allow, derived from the window's start URL: "null" for data
/// URLs, scheme "://" host [":" port] for http and https, "http://<scheme>.localhost" for anything else.
/// The error is "invalid start URL: " followed by the URL when it does not parse.
[[nodiscard]] std::expected<std::string, std::string> window_origin_for(std::string_view start_url);

namespace detail {

/// The request path: the URL cut at the first "?" or "#", minus the "velix://localhost" prefix; empty when the
/// URL has no such prefix or nothing after it.
[[nodiscard]] std::string_view request_path(std::string_view request_url);
/// The requested name P: one trailing "/" removed, percent-decoded, UTF-8 repaired, one leading "/" removed;
/// "index.html" when that leaves nothing.
[[nodiscard]] std::string requested_name(std::string_view path);
/// A bundle key from a name: segments split at "/" and "\", empty and "." segments dropped, joined behind "/".
[[nodiscard]] std::string normalize_key(std::string_view name);
/// The content type for served `bytes` requested as `name` (sniffer first unless the name ends in ".svg").
[[nodiscard]] std::string_view content_type_for(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace detail
}  // namespace velix

namespace nubo {

/// The five page files compiled into this executable, with the hash of main.js.
[[nodiscard]] const velix::PageBundle& page_bundle();

}  // namespace nubo
