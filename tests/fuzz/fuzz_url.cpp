// Fuzz target: the URL parser. Input: a URL, or a base URL, a newline and a URL relative to it. A parsed URL's
// href must parse again to the same record and the same href.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

bool same_record(const velix::url::Url& a, const velix::url::Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
         a.port == b.port && a.has_opaque_path == b.has_opaque_path && a.path == b.path && a.query == b.query &&
         a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<velix::url::Url> base;
  std::string_view relative = input;
  if (const auto newline = input.find('\n'); newline != std::string_view::npos) {
    auto parsed_base = velix::url::parse(input.substr(0, newline));
    if (parsed_base) base = std::move(*parsed_base);
    relative = input.substr(newline + 1);
  }
  const auto url = velix::url::parse(relative, base ? &*base : nullptr);
  if (!url) return 0;
  const std::string href = url->href();
  const auto again = velix::url::parse(href);
  if (!again || !same_record(*url, *again) || again->href() != href) __builtin_trap();
  // The getters and the origin serialise every part; run them for the sanitizers.
  (void)url->origin();
  (void)url->host_and_port();
  (void)url->pathname();
  return 0;
}
