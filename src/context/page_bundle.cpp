// The app-scheme handler: request path, candidate names, lookup with decompression, content type, response.
#include "context/page_bundle.hpp"

#include <array>
#include <utility>

#include "context/scheme_address.hpp"
#include "support/brotli.hpp"
#include "support/content_sniffer.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace velix {
namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Looked up with the extension exactly as written; anything not listed is served as HTML.
constexpr std::array extension_types{
    ExtensionType{"bin", "application/octet-stream"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},
    ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
};
constexpr std::string_view fallback_type = "text/html";

std::string_view type_for_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const ExtensionType& entry : extension_types) {
    if (entry.extension == extension) return entry.type;
  }
  return fallback_type;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

AppResponse respond(int status, std::string_view window_origin, std::string_view type, std::vector<std::uint8_t> body) {
  AppResponse response;
  response.status = status;
  response.headers.push_back({"Access-Control-Allow-Origin", std::string{window_origin}});
  response.headers.push_back({"Content-Type", std::string{type}});
  response.body = std::move(body);
  return response;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> PageBundle::stored(std::string_view key) const {
  for (const BundleFile& file : files) {
    if (file.key == key) return file.brotli;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PageBundle::find(std::string_view key) const {
  const auto stream = stored(key);
  if (!stream) return std::nullopt;
  // Nothing is cached: each request decompresses into its own buffer, so concurrent requests share nothing.
  auto bytes = brotli_decompress(*stream);
  if (!bytes) return std::nullopt;  // a stream that does not decompress counts as missing
  return std::move(*bytes);
}

namespace detail {

std::string_view request_path(std::string_view request_url) {
  // The query and the fragment never name a file; cut at whichever comes first.
  const std::string_view url = request_url.substr(0, request_url.find_first_of("?#"));
  const auto path = after_scheme_base(url, app_scheme);
  if (!path || path->empty()) return {};
  return *path;
}

std::string requested_name(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = utf8_decode_lossy(percent_decode(path));
  if (name.empty()) return "index.html";
  if (name.starts_with('/')) name.erase(0, 1);
  return name;
}

std::string normalize_key(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 1);
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view segment = name.substr(start, end - start);
    // ".." is kept as written: keys are matched exactly, so it can only name a key that does not exist.
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

std::string_view content_type_for(std::string_view name, std::span<const std::uint8_t> bytes) {
  // Images named .svg are XML the sniffer would not recognise reliably; their name decides.
  if (!name.ends_with(".svg")) {
    if (const auto sniffed = sniff_content_type(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return type_for_extension(name);
}

}  // namespace detail

AppResponse serve_app_request(const PageBundle& bundle, std::string_view request_url, std::string_view window_origin) {
  const std::string name = detail::requested_name(detail::request_path(request_url));
  const std::array candidates{name, name + ".html", name + "/index.html", std::string{"index.html"}};

  for (const std::string& candidate : candidates) {
    const std::string key = detail::normalize_key(candidate);
    auto bytes = bundle.find(key);
    if (!bytes) continue;
    if (key.ends_with(".html")) {
      const std::string text =
          utf8_decode_lossy(std::string_view{reinterpret_cast<const char*>(bytes->data()), bytes->size()});
      bytes->assign(text.begin(), text.end());
    }
    const std::string_view type = detail::content_type_for(name, *bytes);
    return respond(200, window_origin, type, std::move(*bytes));
  }

  const std::string message = "asset not found: " + name;
  const auto body = as_bytes(message);
  return respond(500, window_origin, "text/plain", {body.begin(), body.end()});
}

std::expected<std::string, std::string> window_origin_for(std::string_view start_url) {
  const auto parsed = url::parse(start_url);
  if (!parsed) return std::unexpected("invalid start URL: " + std::string{start_url});
  const url::Url& url = *parsed;
  if (url.scheme == "data") return std::string{"null"};
  if (url.scheme == "http" || url.scheme == "https") {
    std::string origin = url.scheme + "://" + url.host.value_or("");
    // The parser drops a port equal to the scheme's default, so only a port that changes the origin shows.
    if (url.port) {
      origin += ':';
      origin += std::to_string(*url.port);
    }
    return origin;
  }
  return scheme_base(url.scheme, true);
}

}  // namespace velix
