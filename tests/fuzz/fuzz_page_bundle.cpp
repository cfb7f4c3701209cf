// Fuzz target: the app scheme's asset lookup (request URL to response) over the compiled-in page bundle, and
// the window origin read from a start URL. Every answer is one of the bundle's files, and the very file that the
// requested name names when there is one.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context/page_bundle.hpp"

namespace {

// The bundle's files, decompressed once: the handler decompresses anew for every request.
const std::map<std::string_view, std::vector<std::uint8_t>, std::less<>>& files() {
  static const auto decompressed = [] {
    std::map<std::string_view, std::vector<std::uint8_t>, std::less<>> out;
    for (const auto& file : nubo::page_bundle().files)
      out.emplace(file.key, nubo::page_bundle().find(file.key).value());
    return out;
  }();
  return decompressed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const velix::PageBundle& bundle = nubo::page_bundle();
  const auto response = velix::serve_app_request(bundle, url, "https://app.example");
  if (response.status != 200) __builtin_trap();
  const std::string key = velix::detail::normalize_key(velix::detail::requested_name(velix::detail::request_path(url)));
  if (const auto named = files().find(key); named != files().end() && named->second != response.body) __builtin_trap();
  bool one_of_the_files = false;
  for (const auto& [name, bytes] : files()) one_of_the_files = one_of_the_files || bytes == response.body;
  if (!one_of_the_files) __builtin_trap();
  (void)velix::window_origin_for(url);
  return 0;
}
