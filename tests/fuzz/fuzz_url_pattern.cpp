// Fuzz target: URL Pattern, constructor string and match. Input lines: the constructor string, a URL to match,
// and optionally a base URL for the constructor; a first byte 0x01 asks for ignoreCase. A pattern's component
// pattern strings, given back as an init, must compile to the same components; test() and exec() must agree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "url/url_pattern.hpp"

namespace {

using velix::fuzz::next_line;

// A group whose text encodes to nothing ("{#x}?" in a pathname) is written back as "{}?", which the parser then
// drops as it drops every empty group: the standard's own behaviour, and the same matches. Compare without them.
std::string without_empty_groups(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      out += pattern.substr(i, 2);
      ++i;
    } else if (pattern.substr(i, 2) == "{}") {
      ++i;
      if (i + 1 < pattern.size() && std::string_view("?*+").find(pattern[i + 1]) != std::string_view::npos) ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

bool same_components(const velix::UrlPattern& a, const velix::UrlPattern& b, bool with_port = true) {
  const auto same = [](const std::string& x, const std::string& y) {
    return x == y || without_empty_groups(x) == without_empty_groups(y);
  };
  return same(a.protocol(), b.protocol()) && same(a.username(), b.username()) && same(a.password(), b.password()) &&
         same(a.hostname(), b.hostname()) && (!with_port || same(a.port(), b.port())) &&
         same(a.pathname(), b.pathname()) && same(a.search(), b.search()) && same(a.hash(), b.hash());
}

bool has_empty_group(const velix::UrlPattern& a) {
  for (const std::string* part :
       {&a.protocol(), &a.username(), &a.password(), &a.hostname(), &a.port(), &a.pathname(), &a.search(), &a.hash()})
    if (without_empty_groups(*part) != *part) return true;
  return false;
}

// A constructor drops a special scheme's default port before the port is canonicalised ("80x" becomes "80"
// only afterwards), so the port pattern can be the default port that an init then drops: the standard's own
// behaviour, allowed here.
bool default_port_dropped(const velix::UrlPattern& a, const velix::UrlPattern& b) {
  const auto port = velix::url::default_port(a.protocol());
  return port && b.port().empty() && a.port() == std::to_string(*port);
}

// A pattern's component strings as an init. The init processing strips one ":" after a protocol, one "?" before
// a search and one "#" before a hash: give them back so that exactly the pattern string remains.
velix::UrlPatternInit given_back(const velix::UrlPattern& pattern) {
  velix::UrlPatternInit init;
  init.protocol = pattern.protocol() + ":";
  init.username = pattern.username();
  init.password = pattern.password();
  init.hostname = pattern.hostname();
  init.port = pattern.port();
  init.pathname = pattern.pathname();
  init.search = "?" + pattern.search();
  init.hash = "#" + pattern.hash();
  return init;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  velix::UrlPatternOptions options;
  if (rest.starts_with('\x01')) {
    options.ignore_case = true;
    rest.remove_prefix(1);
  }
  const std::string_view constructor = next_line(rest);
  const std::string_view subject = next_line(rest);
  std::optional<std::string_view> base;
  if (!rest.empty()) base = next_line(rest);

  const auto pattern = velix::UrlPattern::create(constructor, base, options);
  if (!pattern) return 0;

  const auto again = velix::UrlPattern::create(given_back(*pattern), options);
  // A hostname written "\[" is read as an IPv6 pattern, but is given back as "[", which alone is not one: the
  // standard's pattern strings do not escape "[", so such a hostname need not compile again.
  if (!again && pattern->hostname().starts_with('[')) return 0;
  if (!again) __builtin_trap();
  bool same = same_components(*pattern, *again);
  if (!same && !(default_port_dropped(*pattern, *again) && same_components(*pattern, *again, false))) {
    // Dropping an empty group can bring a name and the text after it together (":b{}?b" comes back as "{:b}b"),
    // so the strings differ where the matches do not: the second string must then come back as itself.
    if (!has_empty_group(*pattern)) __builtin_trap();
    const auto third = velix::UrlPattern::create(given_back(*again), options);
    if (!third || !same_components(*again, *third)) __builtin_trap();
    same = true;
  }

  const auto tested = pattern->test(subject);
  const auto result = pattern->exec(subject);
  if (tested.has_value() != result.has_value()) __builtin_trap();
  if (tested && *tested != result->has_value()) __builtin_trap();
  if (tested && same) {
    const auto again_tested = again->test(subject);
    if (!again_tested || *again_tested != *tested) __builtin_trap();
  }
  return 0;
}
