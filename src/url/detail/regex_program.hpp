// The regular-expression engine's private parts, shared by its parser, compiler and VM: code point sets, the
// syntax tree, the Pike VM program, and the steps between them. Not for use outside src/url/.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/utf8.hpp"
#include "url/detail/regex.hpp"
#include "url/detail/regex_unicode.hpp"

namespace velix::regex {
namespace detail {

inline constexpr char32_t max_code_point = 0x10FFFF;
inline constexpr char32_t replacement_character = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one UTF-8 sequence; anything malformed counts as one byte of U+FFFD so positions stay on bytes.
inline Decoded decode_utf8(std::string_view s, std::size_t pos) {
  const utf8::Decoded decoded = utf8::decode(s, pos);
  if (!decoded.valid) return {replacement_character, 1};
  return {decoded.code_point, decoded.length};
}

// ---------------------------------------------------------------------------------------------------------------
// Code point sets: sorted, merged, inclusive ranges.

class CharSet {
 public:
  void add(char32_t first, char32_t last) { ranges_.emplace_back(first, last), normalized_ = false; }
  void add(char32_t c) { add(c, c); }
  void add(const CharSet& other) {
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    normalized_ = false;
  }

  void normalize() {
    if (normalized_) return;
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (const auto& r : ranges_) {
      if (!merged.empty() && r.first <= merged.back().second + 1) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    ranges_ = std::move(merged);
    normalized_ = true;
  }

  [[nodiscard]] CharSet complement() const {
    CharSet copy = *this;
    copy.normalize();
    CharSet result;
    char32_t next = 0;
    for (const auto& [first, last] : copy.ranges_) {
      if (first > next) result.add(next, first - 1);
      next = last + 1;
    }
    if (next <= max_code_point) result.add(next, max_code_point);
    result.normalize();
    return result;
  }

  [[nodiscard]] CharSet intersect(const CharSet& other) const {
    CharSet a = *this, b = other;
    a.normalize(), b.normalize();
    CharSet result;
    std::size_t i = 0, j = 0;
    while (i < a.ranges_.size() && j < b.ranges_.size()) {
      const char32_t first = std::max(a.ranges_[i].first, b.ranges_[j].first);
      const char32_t last = std::min(a.ranges_[i].second, b.ranges_[j].second);
      if (first <= last) result.add(first, last);
      (a.ranges_[i].second < b.ranges_[j].second) ? ++i : ++j;
    }
    result.normalize();
    return result;
  }

  [[nodiscard]] CharSet subtract(const CharSet& other) const { return intersect(other.complement()); }

  // Adds every code point that is case-insensitively equal to a member, so matching needs one lookup.
  void close_over_case() {
    normalize();
    struct Context {
      const CharSet* original;
      CharSet* additions;
      const CharSet* representatives;
    };
    // First the representatives of the members, then every code point whose representative is in the set.
    CharSet reps;
    Context first{this, &reps, nullptr};
    for_each_fold_pair(
        [](char32_t from, char32_t to, void* ctx) {
          auto* c = static_cast<Context*>(ctx);
          if (c->original->contains(from)) c->additions->add(to);
        },
        &first);
    reps.add(*this);
    reps.normalize();
    CharSet closed = reps;
    Context second{nullptr, &closed, &reps};
    for_each_fold_pair(
        [](char32_t from, char32_t to, void* ctx) {
          auto* c = static_cast<Context*>(ctx);
          if (c->representatives->contains(to)) c->additions->add(from);
        },
        &second);
    closed.normalize();
    *this = std::move(closed);
  }

  [[nodiscard]] bool contains(char32_t c) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
                               [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    return it != ranges_.begin() && c <= std::prev(it)->second;
  }

  [[nodiscard]] bool is_single(char32_t& c) const {
    if (ranges_.size() != 1 || ranges_[0].first != ranges_[0].second) return false;
    c = ranges_[0].first;
    return true;
  }

 private:
  std::vector<std::pair<char32_t, char32_t>> ranges_;
  bool normalized_ = true;
};

inline bool is_line_terminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

// ---------------------------------------------------------------------------------------------------------------
// Syntax tree. Nodes live in one vector and refer to each other by index, so no destructor recursion.

enum class NodeKind {
  empty,
  set,
  any,
  concat,
  alternation,
  group,
  repeat,
  line_start,
  line_end,
  word_boundary,
  not_word_boundary
};

struct Node {
  NodeKind kind = NodeKind::empty;
  std::vector<std::size_t> children{};
  std::size_t set = 0;                   // set: index into the set table
  std::optional<std::size_t> capture{};  // group: capture index, nullopt for (?:...)
  std::size_t min = 0, max = 0;          // repeat: max == unbounded for no upper limit
  bool greedy = true;
  std::size_t first_capture = 0, end_capture = 0;  // repeat: captures opened inside, as indices [first, end)
};

inline constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

struct Flags {
  bool ignore_case = false, multiline = false, dot_all = false, unicode_sets = false;
};

// ---------------------------------------------------------------------------------------------------------------
// Pike VM program.

enum class Op : std::uint8_t {
  set,
  any,
  split,
  jump,
  save,
  reset,
  mark,
  progress,
  line_start,
  line_end,
  word_boundary,
  not_word_boundary,
  match
};

struct Inst {
  Op op;
  std::uint32_t x = 0;  // set index, jump target, preferred split target, save or mark slot, first reset capture
  std::uint32_t y = 0;  // other split target, end of reset captures
};

}  // namespace detail

struct Regex::Program {
  std::vector<detail::Inst> code;
  std::vector<detail::CharSet> sets;
  std::size_t group_count = 0;
  std::size_t mark_count = 0;  // slots after the captures that hold where an optional iteration began
  std::vector<std::pair<std::string, std::size_t>> names;
  detail::Flags flags;
  bool anchored = false;  // every match starts at index 0
};

namespace detail {

/// A parsed pattern: its syntax tree (rooted at `root`), code point sets, and capture groups.
struct ParsedPattern {
  std::vector<Node> nodes;
  std::vector<CharSet> sets;
  std::vector<std::pair<std::string, std::size_t>> names;
  std::size_t capture_count = 0;
  std::size_t root = 0;
};

/// Parses `pattern` under `flags`, or gives the refusal with its offset.
[[nodiscard]] std::expected<ParsedPattern, RegexError> parse_pattern(std::string_view pattern, Flags flags);

/// Whether every match must begin at index 0: the pattern starts with "^" outside any alternation (no multiline).
[[nodiscard]] bool starts_anchored(const std::vector<Node>& nodes, std::size_t index);

/// Appends the program for the tree at `root` to `program`; false when it grows past max_program_size.
[[nodiscard]] bool compile_program(const std::vector<Node>& nodes, std::size_t root, Regex::Program& program);

}  // namespace detail
}  // namespace velix::regex
