// A linear-time regular-expression engine for the ECMAScript syntax that URL patterns use (Pike VM, no backtracking).
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velix::regex {

/// Why a pattern was refused, with the offset (in bytes of the pattern) where the parser gave up.
struct RegexError {
  std::string message;
};

/// A capture's byte range in the subject.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

/// Element 0 is the whole match, element i the i-th capturing group (nullopt when it took no part).
using Captures = std::vector<std::optional<Span>>;

/// Refusal limits: they keep compilation and matching bounded whatever the pattern.
inline constexpr std::size_t max_nesting_depth = 128;
inline constexpr std::size_t max_program_size = 50'000;
inline constexpr std::size_t max_program_slots = 2'000'000;  ///< program size times capture slots

/// A compiled regular expression. Matching runs in O(subject length x program size) time and uses memory bounded
/// by the program alone; it never recurses on the subject.
class Regex {
 public:
  /// RegExpCreate(pattern, flags). Flags: "u" or "v" (one is required), optionally "i", "m", "s".
  /// Lookaround, backreferences, \p{...} and \q{...} are refused with an error.
  [[nodiscard]] static std::expected<Regex, RegexError> compile(std::string_view pattern, std::string_view flags);

  /// RegExpBuiltinExec from index 0: the leftmost match with ECMAScript's priorities, or nullopt.
  [[nodiscard]] std::optional<Captures> exec(std::string_view subject) const;
  /// Whether exec would find a match (skips building the result).
  [[nodiscard]] bool test(std::string_view subject) const;

  /// Number of capturing groups, not counting the whole match.
  [[nodiscard]] std::size_t group_count() const;
  /// Named groups and their capture indices, in pattern order.
  [[nodiscard]] const std::vector<std::pair<std::string, std::size_t>>& group_names() const;
  /// Number of VM instructions; lets tests see that expansion is bounded.
  [[nodiscard]] std::size_t program_size() const;

  struct Program;

 private:
  explicit Regex(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
  std::shared_ptr<const Program> program_;
};

}  // namespace velix::regex
