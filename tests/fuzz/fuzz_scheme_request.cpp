// Fuzz target: the ipc scheme's request reader (URL path to command identifier, headers, body by content type).
// Input: the request URL on the first line, "Name: value" header lines, an empty line, then the body; a first
// line starting with "!" marks the body as too large, as the platform reports it. The identifier read from the
// URL must come back unchanged from its own percent-encoded form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/transport.hpp"
#include "fuzz_input.hpp"
#include "url/percent_encoding.hpp"

namespace {

using velix::fuzz::next_line;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  velix::platform::SchemeRequest request;
  request.method = "POST";
  std::string_view url = next_line(rest);
  if (url.starts_with('!')) {
    request.body_too_large = true;
    url.remove_prefix(1);
  }
  request.url = std::string(url);
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  request.body.assign(rest.begin(), rest.end());

  const std::string identifier = velix::transport::identifier_from_url(request.url);
  const auto invoke = velix::transport::read_scheme_request(std::move(request));
  if (invoke && invoke->identifier != identifier) __builtin_trap();

  const std::string again = velix::transport::identifier_from_url(
      "ipc://localhost/" + velix::percent_encode(identifier, velix::EncodeSet::component));
  if (again != identifier) __builtin_trap();
  return 0;
}
