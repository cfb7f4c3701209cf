// Semantic Versioning 2.0.0: parsing a version text into its numbers, pre-release and build identifiers.
// https://semver.org/spec/v2.0.0.html
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velix::semver {

/// A parsed version. Identifiers keep their text; numeric pre-release identifiers are checked but not converted.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  ///< dot-separated identifiers after "-"; empty when absent
  std::vector<std::string> build;        ///< dot-separated identifiers after "+"; empty when absent

  /// The version text: "major.minor.patch[-pre][+build]".
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Version&, const Version&) = default;
};

/// Parses a whole text as a version
/// (https://semver.org/spec/v2.0.0.html#backusnaur-form-grammar-for-valid-semver-versions); the error says what is
/// wrong and where.
[[nodiscard]] std::expected<Version, std::string> parse(std::string_view text);

}  // namespace velix::semver
