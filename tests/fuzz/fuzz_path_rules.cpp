// Fuzz target: the path arithmetic behind the path service, both flavours, without the shell (millions of runs
// where the command target manages hundreds). Input: the flavour byte (bit 0: Windows), then newline-separated
// paths. Normalising must be idempotent, except that a verbatim path's answer form drops its "\\?\" on purpose
// (the components it then has are not always the ones it had).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/path_rules.hpp"

namespace rules = velix::path_rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto flavour = data[0] & 1 ? rules::Flavour::windows : rules::Flavour::posix;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> paths;
  while (!rest.empty() && paths.size() < 8) {
    const auto end = rest.find('\n');
    paths.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (paths.empty()) paths.emplace_back();

  (void)rules::join(flavour, paths);
  (void)rules::resolve(flavour, std::string(flavour == rules::Flavour::windows ? "C:\\work" : "/work"), paths);
  if (paths.size() >= 2) (void)rules::append(flavour, paths[0], paths[1]);
  const std::string& path = paths[0];
  const rules::PrefixKind kind = rules::parse(flavour, path).prefix_kind;
  (void)rules::dirname(flavour, path);
  (void)rules::extname(flavour, path);
  (void)rules::basename(flavour, path, paths.size() >= 2 ? std::optional<std::string_view>(paths[1]) : std::nullopt);
  (void)rules::is_absolute(flavour, path);
  (void)rules::answer_text(flavour, path);

  const bool verbatim = kind == rules::PrefixKind::verbatim || kind == rules::PrefixKind::verbatim_unc ||
                        kind == rules::PrefixKind::verbatim_drive;
  const std::string normal = rules::normalize(flavour, path);
  if (!verbatim && rules::normalize(flavour, normal) != normal) __builtin_trap();
  return 0;
}
