// Semantic Versioning 2.0.0 parser, following the grammar of https://semver.org/spec/v2.0.0.html.
#include "support/semver.hpp"

#include <charconv>
#include <system_error>

#include "support/ascii.hpp"

namespace velix::semver {
namespace {

using ascii::is_digit;
// The hyphen counts as an identifier character, so "x-y" is one identifier and "-" alone is a
// valid, non-numeric one.
bool is_identifier_char(char c) { return ascii::is_alnum(c) || c == '-'; }

// Appended rather than "\"" + std::string(text): GCC 12 reports a false overlap (-Wrestrict) in operator+'s insert.
std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text).push_back('"');
  return out;
}

/// <numeric identifier> ::= "0" | <positive digit> | <positive digit> <digits>, read as a 64-bit number.
std::expected<std::uint64_t, std::string> parse_numeric(std::string_view part, std::string_view what) {
  // Catches gaps such as "1..3" and a trailing dot as in "1.2.". Without this check from_chars
  // would fail on the empty range and the text would be reported as too large.
  if (part.empty()) return std::unexpected("empty " + std::string(what) + " version number");
  for (char c : part) {
    if (!is_digit(c))
      return std::unexpected("invalid character in " + std::string(what) + " version number " + quoted(part));
  }
  // A single "0" passes, while "01" and "00" do not.
  if (part.size() > 1 && part.front() == '0') {
    return std::unexpected("leading zero in " + std::string(what) + " version number " + quoted(part));
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The part is non-empty and all digits by now, so overflow is the one failure left:
  // 18446744073709551615 is accepted and the next number up is not.
  if (ec != std::errc{} || end != part.data() + part.size()) {
    return std::unexpected(std::string(what) + " version number " + quoted(part) + " is too large");
  }
  return value;
}

/// Dot-separated identifiers of a pre-release (numeric ones without leading zeros) or of build metadata.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, bool pre_release) {
  const std::string what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty text, a leading or trailing dot and two dots in a row all end up here, so "-" or
    // "+" with nothing after it is an error too.
    if (id.empty()) return std::unexpected("empty identifier in " + what);
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c)) return std::unexpected("invalid character in " + what + " identifier " + quoted(id));
      numeric = numeric && is_digit(c);
    }
    // Build metadata is exempt: "1.0.0+001" parses but "1.0.0-01" does not. "0a" passes in both
    // because one non-digit makes the identifier non-numeric.
    if (pre_release && numeric && id.size() > 1 && id.front() == '0') {
      return std::unexpected("leading zero in pre-release identifier " + quoted(id));
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    // After a trailing dot, start equals text.size(). substr accepts that position and yields an
    // empty identifier, which the next pass rejects.
    start = dot + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('.');
    out.append(parts[i]);
  }
  return out;
}

}  // namespace

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // An empty list writes no separator, so a version that came from parse prints as exactly the
  // text it was parsed from.
  if (!pre_release.empty()) out.append("-").append(join(pre_release));
  if (!build.empty()) out.append("+").append(join(build));
  return out;
}

std::expected<Version, std::string> parse(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty version text"));
  // <valid semver> ::= <version core> ["-" <pre-release>] ["+" <build>]; "+" ends the pre-release, which
  // itself may contain "-".
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // The build part is cut off before the search for "-", otherwise the hyphen in "1.0.0+a-b" would
  // start a pre-release. A second "+" stays in build_text and fails there as an invalid character.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    // Kept apart from the text itself so that "1.0.0+" is an error and not a version without build
    // metadata.
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  // The first hyphen splits, so "1.0.0-a-b" has the core "1.0.0" and the pre-release "a-b".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  // <version core> ::= <major> "." <minor> "." <patch>
  Version version;
  // fields and names share the index i and must stay in the same order.
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  const char* const names[] = {"major", "minor", "patch"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    // The missing number is the one after the current: "1.2" finds no dot at i = 1 and reports
    // names[2], "patch".
    if (i < 2 && dot == std::string_view::npos) {
      return std::unexpected("version " + quoted(text) + " has no " + names[i + 1] + " number");
    }
    if (i == 2 && dot != std::string_view::npos) {
      return std::unexpected("version " + quoted(text) + " has more than three numbers");
    }
    // For the last number dot is npos, so substr takes all that remains.
    auto number = parse_numeric(rest.substr(0, dot), names[i]);
    if (!number) return std::unexpected(std::move(number.error()));
    *fields[i] = *number;
    // For i < 2 the check above has made sure that dot is a real position, so dot + 1 cannot wrap.
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }

  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return std::unexpected(std::move(ids.error()));
    version.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return std::unexpected(std::move(ids.error()));
    version.build = std::move(*ids);
  }
  return version;
}

}  // namespace velix::semver
