// The regular-expression engine: ECMAScript pattern parser ("u"/"v" grammar), compiler to a Pike VM program, and
// the VM (Thompson NFA simulation with thread priorities, as in RE2) that gives backtracking's leftmost results.
#include "url/detail/regex.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "support/ascii.hpp"
#include "support/utf8.hpp"
#include "url/detail/regex_unicode.hpp"

namespace velix::regex {
namespace detail {
namespace {

constexpr char32_t max_code_point = 0x10FFFF;
constexpr char32_t replacement_character = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one UTF-8 sequence; anything malformed counts as one byte of U+FFFD so positions stay on bytes.
Decoded decode_utf8(std::string_view s, std::size_t pos) {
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

CharSet digit_set() {
  CharSet s;
  s.add(U'0', U'9');
  return s;
}

CharSet word_set() {
  CharSet s;
  s.add(U'0', U'9'), s.add(U'A', U'Z'), s.add(U'a', U'z'), s.add(U'_');
  s.normalize();
  return s;
}

// WhiteSpace and LineTerminator of ECMAScript.
CharSet space_set() {
  CharSet s;
  for (char32_t c :
       {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF}) {
    s.add(c);
  }
  s.add(0x2000, 0x200A);
  s.normalize();
  return s;
}

bool is_line_terminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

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

constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

struct Flags {
  bool ignore_case = false, multiline = false, dot_all = false, unicode_sets = false;
};

// ---------------------------------------------------------------------------------------------------------------
// Parser for Pattern[+UnicodeMode] (https://tc39.es/ecma262/#sec-patterns), with the UnicodeSetsMode class grammar
// when the flag is "v".

class Parser {
 public:
  Parser(std::string_view pattern, Flags flags) : pattern_(pattern), flags_(flags) {}

  std::expected<std::size_t, RegexError> parse() {
    // Pattern :: Disjunction; capture indices come from the count of "(" to the left, so we count as we go.
    auto root = parse_disjunction(0);
    if (!root) return std::unexpected(root.error());
    if (pos_ < pattern_.size()) return fail(peek() == U')' ? "unmatched ')'" : "unexpected character");
    return *root;
  }

  std::vector<Node> nodes;
  std::vector<CharSet> sets;
  std::vector<std::pair<std::string, std::size_t>> names;
  std::size_t capture_count = 0;

 private:
  std::unexpected<RegexError> fail(std::string_view why) const {
    return std::unexpected(
        RegexError{"invalid regular expression: " + std::string(why) + " at offset " + std::to_string(pos_)});
  }

  bool at_end() const { return pos_ >= pattern_.size(); }
  char32_t peek() const { return at_end() ? 0 : decode_utf8(pattern_, pos_).code_point; }
  char32_t peek_at(std::size_t ahead_bytes) const {
    return pos_ + ahead_bytes < pattern_.size() ? decode_utf8(pattern_, pos_ + ahead_bytes).code_point : 0;
  }
  char32_t next() {
    const Decoded d = decode_utf8(pattern_, pos_);
    pos_ += d.length;
    return d.code_point;
  }
  bool eat(char32_t c) {
    if (at_end() || peek() != c) return false;
    next();
    return true;
  }
  bool looking_at(std::string_view text) const { return pattern_.substr(pos_, text.size()) == text; }

  std::size_t add_node(Node node) {
    nodes.push_back(std::move(node));
    return nodes.size() - 1;
  }
  std::size_t add_set(CharSet set, bool negate) {
    set.normalize();
    if (flags_.ignore_case) set.close_over_case();
    if (negate) set = set.complement();
    sets.push_back(std::move(set));
    return add_node(Node{.kind = NodeKind::set, .set = sets.size() - 1});
  }

  // Disjunction :: Alternative | Alternative "|" Disjunction
  std::expected<std::size_t, RegexError> parse_disjunction(std::size_t depth) {
    if (depth > max_nesting_depth) return fail("groups nested too deeply");
    std::vector<std::size_t> alternatives;
    while (true) {
      auto alternative = parse_alternative(depth);
      if (!alternative) return alternative;
      alternatives.push_back(*alternative);
      if (!eat(U'|')) break;
    }
    if (alternatives.size() == 1) return alternatives[0];
    return add_node(Node{.kind = NodeKind::alternation, .children = std::move(alternatives)});
  }

  // Alternative :: [empty] | Alternative Term
  std::expected<std::size_t, RegexError> parse_alternative(std::size_t depth) {
    std::vector<std::size_t> terms;
    while (!at_end() && peek() != U'|' && peek() != U')') {
      auto term = parse_term(depth);
      if (!term) return term;
      terms.push_back(*term);
    }
    if (terms.size() == 1) return terms[0];
    return add_node(Node{.kind = NodeKind::concat, .children = std::move(terms)});
  }

  static bool is_quantifier_start(char32_t c) { return c == U'*' || c == U'+' || c == U'?' || c == U'{'; }

  // Term :: Assertion | Atom | Atom Quantifier
  std::expected<std::size_t, RegexError> parse_term(std::size_t depth) {
    const char32_t c = peek();
    std::optional<NodeKind> assertion;
    if (c == U'^') assertion = NodeKind::line_start;
    if (c == U'$') assertion = NodeKind::line_end;
    if (c == U'\\' && peek_at(1) == U'b') assertion = NodeKind::word_boundary;
    if (c == U'\\' && peek_at(1) == U'B') assertion = NodeKind::not_word_boundary;
    if (looking_at("(?=") || looking_at("(?!") || looking_at("(?<=") || looking_at("(?<!")) {
      return fail("lookaround assertions are not supported");
    }
    if (assertion) {
      pos_ += (c == U'\\') ? 2 : 1;
      // In Unicode mode an assertion cannot be quantified.
      if (!at_end() && is_quantifier_start(peek())) return fail("nothing to repeat");
      return add_node(Node{.kind = *assertion});
    }
    const std::size_t first_capture = capture_count + 1;
    auto atom = parse_atom(depth);
    if (!atom) return atom;
    return parse_quantifier(*atom, first_capture);
  }

  // Quantifier :: QuantifierPrefix | QuantifierPrefix "?"
  std::expected<std::size_t, RegexError> parse_quantifier(std::size_t atom, std::size_t first_capture) {
    if (at_end()) return atom;
    std::size_t min = 0, max = 0;
    switch (peek()) {
      case U'*':
        next(), min = 0, max = unbounded;
        break;
      case U'+':
        next(), min = 1, max = unbounded;
        break;
      case U'?':
        next(), min = 0, max = 1;
        break;
      case U'{': {
        next();
        auto low = parse_decimal();
        if (!low) return fail("incomplete quantifier");
        min = max = *low;
        if (eat(U',')) {
          if (peek() == U'}') {
            max = unbounded;
          } else {
            auto high = parse_decimal();
            if (!high) return fail("incomplete quantifier");
            max = *high;
          }
        }
        if (!eat(U'}')) return fail("incomplete quantifier");
        if (min > max) return fail("numbers out of order in {} quantifier");
        break;
      }
      default:
        return atom;
    }
    const bool greedy = !eat(U'?');
    if (!at_end() && is_quantifier_start(peek())) return fail("nothing to repeat");
    return add_node(Node{.kind = NodeKind::repeat,
                         .children = {atom},
                         .min = min,
                         .max = max,
                         .greedy = greedy,
                         .first_capture = first_capture,
                         .end_capture = capture_count + 1});
  }

  // DecimalDigits, saturating so that huge counts are refused later by the program size limit.
  std::optional<std::size_t> parse_decimal() {
    if (at_end() || peek() < U'0' || peek() > U'9') return std::nullopt;
    std::size_t value = 0;
    while (!at_end() && peek() >= U'0' && peek() <= U'9') {
      value = std::min<std::size_t>(value * 10 + (next() - U'0'), 1'000'000'000);
    }
    return value;
  }

  std::expected<std::size_t, RegexError> parse_atom(std::size_t depth) {
    const char32_t c = peek();
    switch (c) {
      case U'.': {
        next();
        return add_node(Node{.kind = NodeKind::any});
      }
      case U'(':
        return parse_group(depth);
      case U'[': {
        next();
        auto set = flags_.unicode_sets ? parse_class_set_expression(depth + 1) : parse_class_ranges();
        if (!set) return std::unexpected(set.error());
        return add_set(std::move(set->first), set->second);
      }
      case U'\\': {
        next();
        auto set = parse_atom_escape();
        if (!set) return std::unexpected(set.error());
        return add_set(std::move(*set), false);
      }
      case U'*':
      case U'+':
      case U'?':
        return fail("nothing to repeat");
      case U'{':
      case U'}':
        return fail("lone quantifier brackets");
      case U']':
        return fail("lone ']'");
      default: {
        CharSet set;
        set.add(next());
        return add_set(std::move(set), false);
      }
    }
  }

  // "(" GroupSpecifier? Disjunction ")" and "(?:" Disjunction ")"
  std::expected<std::size_t, RegexError> parse_group(std::size_t depth) {
    next();  // "("
    std::optional<std::size_t> capture;
    if (eat(U'?')) {
      if (eat(U':')) {
        // non-capturing
      } else if (eat(U'<')) {
        auto name = parse_group_name();
        if (!name) return std::unexpected(name.error());
        for (const auto& [existing, index] : names) {
          if (existing == *name) return fail("duplicate capture group name");
        }
        capture = ++capture_count;
        names.emplace_back(std::move(*name), *capture);
      } else {
        return fail("invalid group");
      }
    } else {
      capture = ++capture_count;
    }
    auto body = parse_disjunction(depth + 1);
    if (!body) return body;
    if (!eat(U')')) return fail("unterminated group");
    return add_node(Node{.kind = NodeKind::group, .children = {*body}, .capture = capture});
  }

  // GroupName :: "<" RegExpIdentifierName ">" (the "<" is already consumed).
  std::expected<std::string, RegexError> parse_group_name() {
    std::string name;
    bool first = true;
    while (!at_end() && peek() != U'>') {
      const std::size_t start = pos_;
      const char32_t c = next();
      if (c == U'\\') return fail("escapes in group names are not supported");
      if (first ? !is_id_start(c) : !is_id_continue(c)) return fail("invalid capture group name");
      name.append(pattern_.substr(start, pos_ - start));
      first = false;
    }
    if (name.empty() || !eat(U'>')) return fail("invalid capture group name");
    return name;
  }

  // AtomEscape :: DecimalEscape | CharacterClassEscape | CharacterEscape | "k" GroupName
  std::expected<CharSet, RegexError> parse_atom_escape() {
    if (at_end()) return fail("\\ at end of pattern");
    const char32_t c = peek();
    if (c >= U'1' && c <= U'9') return fail("backreferences are not supported");
    if (c == U'k') return fail("named backreferences are not supported");
    if (auto set = parse_class_escape_letter()) return *std::move(set);
    if (c == U'p' || c == U'P') return fail("property escapes are not supported");
    auto single = parse_character_escape(false);
    if (!single) return std::unexpected(single.error());
    CharSet set;
    set.add(*single);
    return set;
  }

  // CharacterClassEscape :: d D s S w W (p and P are refused by the caller).
  std::optional<CharSet> parse_class_escape_letter() {
    CharSet set;
    bool negate = false;
    switch (peek()) {
      case U'd':
        set = digit_set();
        break;
      case U'D':
        set = digit_set(), negate = true;
        break;
      case U's':
        set = space_set();
        break;
      case U'S':
        set = space_set(), negate = true;
        break;
      case U'w':
        set = word_set();
        break;
      case U'W':
        set = word_set(), negate = true;
        break;
      default:
        return std::nullopt;
    }
    next();
    if (flags_.ignore_case) set.close_over_case();
    return negate ? set.complement() : set;
  }

  static int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
  }

  std::optional<char32_t> parse_hex_digits(std::size_t count) {
    char32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int digit = at_end() ? -1 : hex_value(peek());
      if (digit < 0) return std::nullopt;
      next();
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  }

  // CharacterEscape[+UnicodeMode] after the backslash; in_class also admits "\b" (backspace) and "\-".
  std::expected<char32_t, RegexError> parse_character_escape(bool in_class) {
    if (at_end()) return fail("\\ at end of pattern");
    const char32_t c = next();
    switch (c) {
      case U'f':
        return char32_t{0x0C};
      case U'n':
        return char32_t{0x0A};
      case U'r':
        return char32_t{0x0D};
      case U't':
        return char32_t{0x09};
      case U'v':
        return char32_t{0x0B};
      case U'c': {
        const char32_t letter = peek();
        if ((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z')) {
          next();
          return letter % 32;
        }
        return fail("invalid unicode escape");
      }
      case U'0':
        if (!at_end() && peek() >= U'0' && peek() <= U'9') return fail("invalid decimal escape");
        return char32_t{0};
      case U'x': {
        auto value = parse_hex_digits(2);
        if (!value) return fail("invalid escape");
        return *value;
      }
      case U'u':
        return parse_unicode_escape();
      default:
        break;
    }
    if (in_class && c == U'b') return char32_t{0x08};
    if (in_class && c == U'-') return c;
    static constexpr std::u32string_view syntax_characters = U"^$\\.*+?()[]{}|/";
    if (syntax_characters.find(c) != std::u32string_view::npos) return c;
    return fail("invalid escape");
  }

  // RegExpUnicodeEscapeSequence[+UnicodeMode], after "\u".
  std::expected<char32_t, RegexError> parse_unicode_escape() {
    if (eat(U'{')) {
      char32_t value = 0;
      std::size_t digits = 0;
      while (!at_end() && hex_value(peek()) >= 0) {
        value = value * 16 + static_cast<char32_t>(hex_value(next()));
        if (value > max_code_point) return fail("invalid unicode escape");
        ++digits;
      }
      if (digits == 0 || !eat(U'}')) return fail("invalid unicode escape");
      return value;
    }
    auto lead = parse_hex_digits(4);
    if (!lead) return fail("invalid unicode escape");
    if (*lead >= 0xD800 && *lead <= 0xDBFF && looking_at("\\u")) {
      const std::size_t saved = pos_;
      pos_ += 2;
      auto trail = parse_hex_digits(4);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
      pos_ = saved;
    }
    return *lead;
  }

  // CharacterClass[~UnicodeSetsMode]: "[" "^"? ClassContents "]" (the "[" is consumed).
  std::expected<std::pair<CharSet, bool>, RegexError> parse_class_ranges() {
    const bool negate = eat(U'^');
    CharSet set;
    while (true) {
      if (at_end()) return fail("unterminated character class");
      if (eat(U']')) break;
      auto first = parse_class_atom();
      if (!first) return std::unexpected(first.error());
      if (peek() == U'-' && peek_at(1) != U']' && pos_ + 1 < pattern_.size()) {
        next();  // "-"
        auto last = parse_class_atom();
        if (!last) return std::unexpected(last.error());
        char32_t low = 0, high = 0;
        if (!first->is_single(low) || !last->is_single(high)) return fail("invalid character class");
        if (low > high) return fail("range out of order in character class");
        set.add(low, high);
      } else {
        set.add(*first);
      }
    }
    return std::pair{std::move(set), negate};
  }

  // ClassAtom[+UnicodeMode]: a single code point, or the set of a class escape.
  std::expected<CharSet, RegexError> parse_class_atom() {
    CharSet set;
    if (!eat(U'\\')) {
      set.add(next());
      return set;
    }
    if (auto escape = parse_class_escape_letter()) return *escape;
    if (peek() == U'p' || peek() == U'P') return fail("property escapes are not supported");
    auto single = parse_character_escape(true);
    if (!single) return std::unexpected(single.error());
    set.add(*single);
    return set;
  }

  // ClassSetExpression of the "v" flag: union, intersection ("&&") or subtraction ("--") of operands.
  std::expected<std::pair<CharSet, bool>, RegexError> parse_class_set_expression(std::size_t depth) {
    if (depth > max_nesting_depth) return fail("character classes nested too deeply");
    const bool negate = eat(U'^');
    CharSet result;
    if (eat(U']')) return std::pair{std::move(result), negate};
    auto first = parse_class_set_operand(depth, true);
    if (!first) return std::unexpected(first.error());
    result = std::move(*first);
    if (looking_at("&&") || looking_at("--")) {
      const bool intersect = looking_at("&&");
      const std::string_view op = intersect ? "&&" : "--";
      while (looking_at(op)) {
        pos_ += 2;
        if (intersect && peek() == U'&') return fail("invalid set operation in character class");
        auto operand = parse_class_set_operand(depth, false);
        if (!operand) return std::unexpected(operand.error());
        result = intersect ? result.intersect(*operand) : result.subtract(*operand);
      }
      if (!eat(U']')) return fail("invalid set operation in character class");
      return std::pair{std::move(result), negate};
    }
    while (!eat(U']')) {
      if (at_end()) return fail("unterminated character class");
      if (looking_at("&&") || looking_at("--")) return fail("invalid set operation in character class");
      auto operand = parse_class_set_operand(depth, true);
      if (!operand) return std::unexpected(operand.error());
      result.add(*operand);
    }
    result.normalize();
    return std::pair{std::move(result), negate};
  }

  // ClassSetOperand (NestedClass | ClassSetCharacter), or ClassSetRange when allowed.
  std::expected<CharSet, RegexError> parse_class_set_operand(std::size_t depth, bool allow_range) {
    if (at_end()) return fail("unterminated character class");
    if (eat(U'[')) {
      auto nested = parse_class_set_expression(depth + 1);
      if (!nested) return std::unexpected(nested.error());
      nested->first.normalize();
      if (flags_.ignore_case) nested->first.close_over_case();
      return nested->second ? nested->first.complement() : nested->first;
    }
    if (peek() == U'\\') {
      const std::size_t saved = pos_;
      next();
      if (auto escape = parse_class_escape_letter()) return *escape;
      if (peek() == U'p' || peek() == U'P') return fail("property escapes are not supported");
      if (peek() == U'q') return fail("class string disjunctions are not supported");
      pos_ = saved;
    }
    auto first = parse_class_set_character();
    if (!first) return std::unexpected(first.error());
    CharSet set;
    if (allow_range && peek() == U'-' && !looking_at("--")) {
      next();
      auto last = parse_class_set_character();
      if (!last) return std::unexpected(last.error());
      if (*first > *last) return fail("range out of order in character class");
      set.add(*first, *last);
    } else {
      set.add(*first);
    }
    return set;
  }

  // ClassSetCharacter: not a ClassSetSyntaxCharacter nor the start of a reserved double punctuator.
  std::expected<char32_t, RegexError> parse_class_set_character() {
    if (at_end()) return fail("unterminated character class");
    if (eat(U'\\')) {
      static constexpr std::u32string_view reserved_punctuators = U"&-!#%,:;<=>@`~";
      if (!at_end() && reserved_punctuators.find(peek()) != std::u32string_view::npos) return next();
      return parse_character_escape(true);
    }
    static constexpr std::u32string_view syntax_characters = U"()[]{}/-\\|";
    static constexpr std::u32string_view double_punctuators = U"&!#$%*+,.:;<=>?@^`~";
    const char32_t c = peek();
    if (syntax_characters.find(c) != std::u32string_view::npos) return fail("invalid character in character class");
    if (double_punctuators.find(c) != std::u32string_view::npos && peek_at(1) == c) {
      return fail("invalid set operation in character class");
    }
    return next();
  }

  std::string_view pattern_;
  Flags flags_;
  std::size_t pos_ = 0;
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

}  // namespace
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
namespace {

class Compiler {
 public:
  Compiler(const std::vector<Node>& nodes, Regex::Program& program) : nodes_(nodes), program_(program) {}

  bool compile(std::size_t root) {
    emit({Op::save, 0});
    if (!emit_node(root)) return false;
    emit({Op::save, 1});
    emit({Op::match});
    return !too_large_;
  }

 private:
  std::uint32_t here() const { return static_cast<std::uint32_t>(program_.code.size()); }

  void emit(Inst inst) {
    if (program_.code.size() >= max_program_size) {
      too_large_ = true;
      return;
    }
    program_.code.push_back(inst);
  }

  void patch(std::uint32_t at, std::uint32_t x, std::uint32_t y) {
    if (at < program_.code.size()) program_.code[at].x = x, program_.code[at].y = y;
  }

  // Emits a split whose preferred branch is the next instruction (greedy) or the patched exit (lazy).
  std::uint32_t emit_split_placeholder() {
    const std::uint32_t at = here();
    emit({Op::split});
    return at;
  }
  void patch_split(std::uint32_t at, std::uint32_t body, std::uint32_t exit, bool greedy) {
    greedy ? patch(at, body, exit) : patch(at, exit, body);
  }

  bool emit_node(std::size_t index) {
    if (too_large_) return false;
    const Node& node = nodes_[index];
    switch (node.kind) {
      case NodeKind::empty:
        break;
      case NodeKind::set:
        emit({Op::set, static_cast<std::uint32_t>(node.set)});
        break;
      case NodeKind::any:
        emit({Op::any});
        break;
      case NodeKind::line_start:
        emit({Op::line_start});
        break;
      case NodeKind::line_end:
        emit({Op::line_end});
        break;
      case NodeKind::word_boundary:
        emit({Op::word_boundary});
        break;
      case NodeKind::not_word_boundary:
        emit({Op::not_word_boundary});
        break;
      case NodeKind::concat:
        for (std::size_t child : node.children) {
          if (!emit_node(child)) return false;
        }
        break;
      case NodeKind::alternation: {
        // split L1, next; L1: a; jump end; next: split L2, ...; last alternative falls through.
        std::vector<std::uint32_t> jumps;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          std::uint32_t split = 0;
          const bool last = i + 1 == node.children.size();
          if (!last) split = emit_split_placeholder();
          const std::uint32_t body = here();
          if (!emit_node(node.children[i])) return false;
          if (!last) {
            jumps.push_back(here());
            emit({Op::jump});
            patch(split, body, here());
          }
        }
        for (std::uint32_t jump : jumps) patch(jump, here(), 0);
        break;
      }
      case NodeKind::group:
        if (node.capture) emit({Op::save, static_cast<std::uint32_t>(2 * *node.capture)});
        if (!emit_node(node.children[0])) return false;
        if (node.capture) emit({Op::save, static_cast<std::uint32_t>(2 * *node.capture + 1)});
        break;
      case NodeKind::repeat:
        return emit_repeat(node);
    }
    return !too_large_;
  }

  // Each iteration starts with its inner captures cleared, as RepeatMatcher does.
  bool emit_iteration(const Node& node) {
    if (node.end_capture > node.first_capture) {
      emit({Op::reset, static_cast<std::uint32_t>(node.first_capture), static_cast<std::uint32_t>(node.end_capture)});
    }
    return emit_node(node.children[0]);
  }

  bool emit_repeat(const Node& node) {
    for (std::size_t i = 0; i < node.min; ++i) {
      if (!emit_iteration(node)) return false;
    }
    if (node.max == unbounded) {
      // loop: split body, exit; body; jump loop. An empty iteration returns to "loop" at the same position, where
      // the VM has already been, so it dies: the same effect as the empty check of RepeatMatcher.
      const std::uint32_t loop = emit_split_placeholder();
      const std::uint32_t body = here();
      if (!emit_iteration(node)) return false;
      emit({Op::jump, loop});
      patch_split(loop, body, here(), node.greedy);
      return !too_large_;
    }
    // An optional iteration that matches the empty string fails (RepeatMatcher's empty check); a mark slot
    // remembers where it began so that the iteration's end can tell.
    const bool nullable = is_nullable(node.children[0]);
    const auto mark_slot = static_cast<std::uint32_t>(2 * (program_.group_count + 1) + program_.mark_count);
    if (nullable && node.max > node.min) ++program_.mark_count;
    std::vector<std::uint32_t> splits;
    for (std::size_t i = node.min; i < node.max; ++i) {
      splits.push_back(emit_split_placeholder());
      if (nullable) emit({Op::mark, mark_slot});
      if (!emit_iteration(node)) return false;
      if (nullable) emit({Op::progress, mark_slot});
    }
    for (std::uint32_t split : splits) patch_split(split, split + 1, here(), node.greedy);
    return !too_large_;
  }

  // Whether the node can match the empty string.
  bool is_nullable(std::size_t index) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
      case NodeKind::set:
      case NodeKind::any:
        return false;
      case NodeKind::concat:
        return std::all_of(node.children.begin(), node.children.end(), [&](std::size_t c) { return is_nullable(c); });
      case NodeKind::alternation:
        return std::any_of(node.children.begin(), node.children.end(), [&](std::size_t c) { return is_nullable(c); });
      case NodeKind::group:
        return is_nullable(node.children[0]);
      case NodeKind::repeat:
        return node.min == 0 || is_nullable(node.children[0]);
      default:
        return true;
    }
  }

  const std::vector<Node>& nodes_;
  Regex::Program& program_;
  bool too_large_ = false;
};

// Whether every match must begin at index 0: the pattern starts with "^" outside any alternation (no multiline).
bool starts_anchored(const std::vector<Node>& nodes, std::size_t index) {
  const Node& node = nodes[index];
  switch (node.kind) {
    case NodeKind::line_start:
      return true;
    case NodeKind::concat:
      return !node.children.empty() && starts_anchored(nodes, node.children[0]);
    case NodeKind::group:
      return starts_anchored(nodes, node.children[0]);
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The VM. Threads live in a sparse set keyed by pc (one thread per pc per position, the first one to arrive being
// the one with priority); each thread that waits on a character keeps its own copy of the capture slots.

using Slot = std::int64_t;

class ThreadList {
 public:
  ThreadList(std::size_t program_size, std::size_t slots)
      : sparse_(program_size),
        dense_(program_size),
        slots_(program_size * slots),
        waiting_(program_size),
        slot_count_(slots) {}

  void clear() { size_ = 0; }
  bool contains(std::uint32_t pc) const { return sparse_[pc] < size_ && dense_[sparse_[pc]] == pc; }
  // Marks pc visited; returns the index for its capture slots.
  std::size_t insert(std::uint32_t pc) {
    sparse_[pc] = static_cast<std::uint32_t>(size_);
    dense_[size_] = pc;
    return size_++;
  }
  std::size_t size() const { return size_; }
  std::uint32_t pc_at(std::size_t i) const { return dense_[i]; }
  Slot* slots_at(std::size_t i) { return slots_.data() + i * slot_count_; }
  // Entries that were only visited (epsilon instructions) carry no slots and are skipped when stepping.
  void mark_waiting(std::size_t i, bool waiting) { waiting_[i] = waiting; }
  bool waiting(std::size_t i) const { return waiting_[i]; }

 private:
  std::vector<std::uint32_t> sparse_, dense_;
  std::vector<Slot> slots_;
  std::vector<bool> waiting_;
  std::size_t slot_count_;
  std::size_t size_ = 0;
};

bool is_word_byte(char c) { return ascii::is_alnum(c) || c == '_'; }

class Vm {
 public:
  Vm(const Regex::Program& program, std::string_view subject)
      : program_(program),
        subject_(subject),
        slot_count_(2 * (program.group_count + 1) + program.mark_count),
        lists_{ThreadList(program.code.size(), slot_count_), ThreadList(program.code.size(), slot_count_)},
        scratch_(slot_count_, -1) {}

  std::optional<std::vector<Slot>> run() {
    ThreadList* current = &lists_[0];
    ThreadList* next = &lists_[1];
    std::optional<std::vector<Slot>> best;
    std::size_t pos = 0;
    while (true) {
      // A new attempt at this position, with the lowest priority, until some attempt has matched.
      if (!best && (pos == 0 || !program_.anchored)) {
        std::fill(scratch_.begin(), scratch_.end(), Slot{-1});
        add_thread(*current, 0, pos);
      }
      if (current->size() == 0) break;
      const Decoded d = pos < subject_.size() ? decode_utf8(subject_, pos) : Decoded{0, 0};
      next->clear();
      for (std::size_t i = 0; i < current->size(); ++i) {
        if (!current->waiting(i)) continue;
        const Inst& inst = program_.code[current->pc_at(i)];
        Slot* slots = current->slots_at(i);
        if (inst.op == Op::match) {
          best.emplace(slots, slots + slot_count_);
          break;  // threads after this one have lower priority
        }
        if (d.length == 0 || !consumes(inst, d.code_point)) continue;
        std::copy(slots, slots + slot_count_, scratch_.begin());
        add_thread(*next, current->pc_at(i) + 1, pos + d.length);
      }
      std::swap(current, next);
      if (d.length == 0) break;
      pos += d.length;
    }
    return best;
  }

 private:
  bool consumes(const Inst& inst, char32_t c) const {
    if (inst.op == Op::set) return program_.sets[inst.x].contains(c);
    if (inst.op == Op::any) return program_.flags.dot_all || !is_line_terminator(c);
    return false;
  }

  bool at_word_boundary(std::size_t pos) const {
    const bool before = pos > 0 && is_word_byte(subject_[pos - 1]);
    const bool after = pos < subject_.size() && is_word_byte(subject_[pos]);
    return before != after;
  }

  bool after_line_terminator(std::size_t pos) const {
    if (pos == 0) return true;
    if (!program_.flags.multiline) return false;
    const char c = subject_[pos - 1];
    if (c == '\n' || c == '\r') return true;
    return pos >= 3 && subject_.substr(pos - 3, 2) == "\xE2\x80" && (c == '\xA8' || c == '\xA9');
  }

  bool before_line_terminator(std::size_t pos) const {
    if (pos == subject_.size()) return true;
    return program_.flags.multiline && is_line_terminator(decode_utf8(subject_, pos).code_point);
  }

  // Follows the empty transitions from pc with an explicit stack (no recursion), in priority order. The scratch
  // slots hold the captures along the current path; stack entries restore them on the way back.
  void add_thread(ThreadList& list, std::uint32_t start, std::size_t pos) {
    stack_.clear();
    stack_.push_back({start, -1, 0});
    while (!stack_.empty()) {
      const StackEntry entry = stack_.back();
      stack_.pop_back();
      if (entry.restore_slot >= 0) {
        scratch_[static_cast<std::size_t>(entry.restore_slot)] = entry.value;
        continue;
      }
      std::uint32_t pc = entry.pc;
      while (true) {
        if (list.contains(pc)) break;
        const std::size_t index = list.insert(pc);
        list.mark_waiting(index, false);
        const Inst& inst = program_.code[pc];
        bool follow = true;
        switch (inst.op) {
          case Op::jump:
            pc = inst.x;
            continue;
          case Op::split:
            stack_.push_back({inst.y, -1, 0});
            pc = inst.x;
            continue;
          case Op::save:
          case Op::mark:
            stack_.push_back({0, inst.x, scratch_[inst.x]});
            scratch_[inst.x] = static_cast<Slot>(pos);
            ++pc;
            continue;
          case Op::reset:
            for (std::uint32_t capture = inst.x; capture < inst.y; ++capture) {
              for (std::uint32_t slot : {2 * capture, 2 * capture + 1}) {
                stack_.push_back({0, slot, scratch_[slot]});
                scratch_[slot] = -1;
              }
            }
            ++pc;
            continue;
          case Op::progress:
            follow = scratch_[inst.x] != static_cast<Slot>(pos);
            break;
          case Op::line_start:
            follow = after_line_terminator(pos);
            break;
          case Op::line_end:
            follow = before_line_terminator(pos);
            break;
          case Op::word_boundary:
            follow = at_word_boundary(pos);
            break;
          case Op::not_word_boundary:
            follow = !at_word_boundary(pos);
            break;
          case Op::set:
          case Op::any:
          case Op::match:
            list.mark_waiting(index, true);
            std::copy(scratch_.begin(), scratch_.end(), list.slots_at(index));
            follow = false;
            break;
        }
        if (!follow) break;
        ++pc;
      }
    }
  }

  struct StackEntry {
    std::uint32_t pc;
    std::int64_t restore_slot;  // >= 0: not a pc but a slot to restore to `value`
    Slot value;
  };

  const Regex::Program& program_;
  std::string_view subject_;
  std::size_t slot_count_;
  std::array<ThreadList, 2> lists_;
  std::vector<Slot> scratch_;
  std::vector<StackEntry> stack_;
};

}  // namespace
}  // namespace detail

std::expected<Regex, RegexError> Regex::compile(std::string_view pattern, std::string_view flags) {
  detail::Flags parsed;
  bool unicode = false;
  for (char f : flags) {
    bool* flag = nullptr;
    bool seen_unicode = false;
    switch (f) {
      case 'i':
        flag = &parsed.ignore_case;
        break;
      case 'm':
        flag = &parsed.multiline;
        break;
      case 's':
        flag = &parsed.dot_all;
        break;
      case 'v':
        parsed.unicode_sets = true, seen_unicode = true;
        break;
      case 'u':
        seen_unicode = true;
        break;
      default:
        return std::unexpected(RegexError{"invalid regular expression flags"});
    }
    if (seen_unicode) {
      if (unicode) return std::unexpected(RegexError{"invalid regular expression flags"});
      unicode = true;
      continue;
    }
    if (*flag) return std::unexpected(RegexError{"invalid regular expression flags"});
    *flag = true;
  }
  if (!unicode) return std::unexpected(RegexError{"regular expressions need the u or v flag"});

  detail::Parser parser(pattern, parsed);
  auto root = parser.parse();
  if (!root) return std::unexpected(root.error());

  auto program = std::make_shared<Program>();
  program->sets = std::move(parser.sets);
  program->group_count = parser.capture_count;
  program->names = std::move(parser.names);
  program->flags = parsed;
  program->anchored = !parsed.multiline && detail::starts_anchored(parser.nodes, *root);
  detail::Compiler compiler(parser.nodes, *program);
  if (!compiler.compile(*root) ||
      program->code.size() * (2 * (program->group_count + 1) + program->mark_count) > max_program_slots) {
    return std::unexpected(RegexError{"regular expression too large"});
  }
  return Regex(std::move(program));
}

std::optional<Captures> Regex::exec(std::string_view subject) const {
  detail::Vm vm(*program_, subject);
  auto slots = vm.run();
  if (!slots) return std::nullopt;
  Captures captures(program_->group_count + 1);
  for (std::size_t i = 0; i < captures.size(); ++i) {
    const auto begin = (*slots)[2 * i], end = (*slots)[2 * i + 1];
    if (begin >= 0 && end >= begin) captures[i] = Span{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
  }
  return captures;
}

bool Regex::test(std::string_view subject) const { return exec(subject).has_value(); }

std::size_t Regex::group_count() const { return program_->group_count; }

const std::vector<std::pair<std::string, std::size_t>>& Regex::group_names() const { return program_->names; }

std::size_t Regex::program_size() const { return program_->code.size(); }

}  // namespace velix::regex
