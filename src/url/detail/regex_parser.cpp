// The regular-expression engine's parser: ECMAScript patterns ("u"/"v" grammar) to a syntax tree.
#include <algorithm>
#include <array>

#include "support/ascii.hpp"
#include "url/detail/regex_program.hpp"
#include "url/detail/regex_unicode.hpp"

namespace velix::regex::detail {
namespace {

CharSet digit_set() {
  CharSet s;
  s.add(U'0', U'9');
  return s;
}

CharSet word_set() {
  CharSet s;
  // The underscore (0x5F) lies between Z (0x5A) and a (0x61) but is added last, so the set is
  // normalized before it is handed out.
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
  // This range lies below code points added above, such as 0x2028, hence the normalize() that
  // follows.
  s.add(0x2000, 0x200A);
  s.normalize();
  return s;
}

// ---------------------------------------------------------------------------------------------------------------
// Parser for Pattern[+UnicodeMode] (https://tc39.es/ecma262/#sec-patterns), with the UnicodeSetsMode class grammar
// when the flag is "v".

class Parser {
 public:
  Parser(std::string_view pattern, Flags flags) : pattern_(pattern), flags_(flags) {}

  // Recursive descent over pos_: disjunction, alternative, term, then atom and quantifier, with a
  // group leading back to disjunction. The functions that build the tree return a node's index in
  // `nodes`, and the first error is passed straight up.
  std::expected<std::size_t, RegexError> parse() {
    // Pattern :: Disjunction; capture indices come from the count of "(" to the left, so we count as we go.
    auto root = parse_disjunction(0);
    if (!root) return std::unexpected(root.error());
    // parse_disjunction stops at the end of the pattern or at a ')' that no open group has
    // claimed, so text left over here begins with such a ')'.
    if (pos_ < pattern_.size()) return fail(peek() == U')' ? "unmatched ')'" : "unexpected character");
    return *root;
  }

  // Nodes refer to their children by index into this vector, because pointers would dangle when it
  // grows. A child is added before its parent.
  std::vector<Node> nodes;
  std::vector<CharSet> sets;
  std::vector<std::pair<std::string, std::size_t>> names;
  // Groups opened so far, and so also the index given to the latest one; parse_term compares its
  // value before and after an atom to learn which captures lie inside.
  std::size_t capture_count = 0;

 private:
  std::unexpected<RegexError> fail(std::string_view why) const {
    return std::unexpected(
        RegexError{"invalid regular expression: " + std::string(why) + " at offset " + std::to_string(pos_)});
  }

  bool at_end() const { return pos_ >= pattern_.size(); }
  // The 0 returned at the end looks the same as a NUL in the pattern, so callers that must tell
  // them apart test at_end() as well.
  char32_t peek() const { return at_end() ? 0 : decode_utf8(pattern_, pos_).code_point; }
  // The distance is in bytes, so it fits only where the characters skipped are known to be ASCII,
  // such as a backslash or '-'.
  char32_t peek_at(std::size_t ahead_bytes) const {
    return pos_ + ahead_bytes < pattern_.size() ? decode_utf8(pattern_, pos_ + ahead_bytes).code_point : 0;
  }
  // Moves by the encoded length of the character, which keeps pos_ on a character boundary.
  // Callers first make sure that the end has not been reached.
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
  // substr shortens the view near the end of the pattern, so a partial match there compares
  // unequal instead of reading past it.
  bool looking_at(std::string_view text) const { return pattern_.substr(pos_, text.size()) == text; }

  std::size_t add_node(Node node) {
    nodes.push_back(std::move(node));
    return nodes.size() - 1;
  }
  // Case closure has to come before the complement. With the i flag, [^a] closes {a} to include A
  // and then excludes both; in the opposite order the complement would contain A, and closing it
  // would bring a back in.
  std::size_t add_set(CharSet set, bool negate) {
    set.normalize();
    if (flags_.ignore_case) set.close_over_case();
    if (negate) set = set.complement();
    sets.push_back(std::move(set));
    return add_node(Node{.kind = NodeKind::set, .set = sets.size() - 1});
  }

  // Disjunction :: Alternative | Alternative "|" Disjunction
  std::expected<std::size_t, RegexError> parse_disjunction(std::size_t depth) {
    // parse() starts at depth 0 and a group adds one, so 128 nested groups pass and the 129th is
    // refused. This bounds the recursion here and in the later walks over the tree.
    if (depth > max_nesting_depth) return fail("groups nested too deeply");
    std::vector<std::size_t> alternatives;
    while (true) {
      auto alternative = parse_alternative(depth);
      if (!alternative) return alternative;
      alternatives.push_back(*alternative);
      if (!eat(U'|')) break;
    }
    // A lone alternative is returned as it is, without a wrapping node.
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
    // With no terms, as after the bar in "a|" or inside "()", this falls through to a concat
    // without children, which matches the empty string.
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
    // Tested before parse_atom, where "(?<=" and "(?<!" would otherwise be taken for the start of
    // a group name.
    if (looking_at("(?=") || looking_at("(?!") || looking_at("(?<=") || looking_at("(?<!")) {
      return fail("lookaround assertions are not supported");
    }
    if (assertion) {
      pos_ += (c == U'\\') ? 2 : 1;
      // In Unicode mode an assertion cannot be quantified.
      if (!at_end() && is_quantifier_start(peek())) return fail("nothing to repeat");
      return add_node(Node{.kind = *assertion});
    }
    // Taken before the atom is parsed, so that this value and capture_count + 1 afterwards enclose
    // the groups inside the atom. In (a)((b)c)* the second atom starts with one group counted and
    // ends with three, giving captures 2 and 3 as the range 2 to 4, end excluded. An atom without
    // groups gives an empty range.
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
        // Covers {n}, where both bounds are equal; a comma then replaces max, with `unbounded` for
        // {n,} or the second number for {n,m}.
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
    // A second quantifier has no atom of its own, so "a**" and "a{2}{3}" are refused.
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
      // The cap is applied after each digit, so the next multiplication starts from at most
      // 1,000,000,000 however many digits follow.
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
        // The two flags use different class grammars. In the v grammar classes can nest, and their
        // depth counts on from that of the surrounding groups, so both share one limit.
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
      // Reached when a quantifier stands where an atom should begin, as in "*a" or "a|+".
      case U'*':
      case U'+':
      case U'?':
        return fail("nothing to repeat");
      case U'{':
      case U'}':
        return fail("lone quantifier brackets");
      case U']':
        return fail("lone ']'");
      // A literal becomes a set of one code point, so add_set can apply the i flag to it as it
      // does to classes.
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
        // Keeps names unique within the pattern, even when the two groups stand in different
        // alternatives.
        for (const auto& [existing, index] : names) {
          if (existing == *name) return fail("duplicate capture group name");
        }
        // Numbered before the body is parsed, so an outer group comes before its inner ones: in
        // ((a)b) the outer group is 1 and (a) is 2.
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
    // The body stops only at ')' or at the end of the pattern, so a failure here means that the
    // pattern ran out.
    if (!eat(U')')) return fail("unterminated group");
    // A non-capturing group still gets a node, with `capture` left empty so that the compiler
    // emits no save instructions for it.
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
      // The first character follows a stricter rule than the rest.
      if (first ? !is_id_start(c) : !is_id_continue(c)) return fail("invalid capture group name");
      // Copies the character's original bytes, so the name stays in the pattern's UTF-8 encoding.
      name.append(pattern_.substr(start, pos_ - start));
      first = false;
    }
    // Refuses "(?<>" for its empty name, and a name cut off by the end of the pattern for its
    // missing '>'.
    if (name.empty() || !eat(U'>')) return fail("invalid capture group name");
    return name;
  }

  // AtomEscape :: DecimalEscape | CharacterClassEscape | CharacterEscape | "k" GroupName
  std::expected<CharSet, RegexError> parse_atom_escape() {
    if (at_end()) return fail("\\ at end of pattern");
    const char32_t c = peek();
    // Leaves out 0, which parse_character_escape reads as the NUL character.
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
    // The same order as in add_set: close over case first, then complement.
    if (flags_.ignore_case) set.close_over_case();
    return negate ? set.complement() : set;
  }

  static int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
  }

  // Needs exactly `count` digits. On failure pos_ stays after the digits already read, so a caller
  // must either report an error or restore the position itself.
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
          // Keeps the low five bits, so both cases agree: J is 74 and j is 106, and both give 10,
          // the line feed.
          return letter % 32;
        }
        return fail("invalid unicode escape");
      }
      case U'0':
        // Refuses forms such as \01, so \0 cannot be mistaken for the start of an octal escape.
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
    // Outside a class \b never gets here as a character, since parse_term has already taken it as
    // a word boundary.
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
      // What follows is not a trail surrogate, so it is left to be parsed as an escape of its own,
      // and the lead is returned alone.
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
      // Tested before an atom is read, so "[]" is an empty set that matches nothing and "[^]" is
      // its complement.
      if (eat(U']')) break;
      auto first = parse_class_atom();
      if (!first) return std::unexpected(first.error());
      // A '-' just before the closing bracket is an ordinary character: [a-] holds a and '-'. At
      // the start, as in [-a], it is simply read as the first atom.
      if (peek() == U'-' && peek_at(1) != U']' && pos_ + 1 < pattern_.size()) {
        next();  // "-"
        auto last = parse_class_atom();
        if (!last) return std::unexpected(last.error());
        char32_t low = 0, high = 0;
        // The ends of a range must be single code points, so [\d-z] is refused. is_single also
        // delivers the code point through its argument.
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
      // Applies one kind of operator from left to right: [\w--\d--_] starts from the word
      // characters, removes the digits, then the underscore, and leaves the letters. Mixing "&&"
      // and "--" at one level ends the loop early and fails at the missing ']'.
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
      // Once operands have been joined side by side, an operator can no longer follow, so [ab&&c]
      // is refused; the union needs brackets of its own.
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
      // Normalized here because the operator branch of parse_class_set_expression returns without
      // doing so. The nested class's own '^' is then applied, after closing over case, before the
      // outer class uses the set.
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
      // Not a set escape, so the backslash is given back for parse_class_set_character, which
      // handles escaped single characters and lets them begin a range.
      pos_ = saved;
    }
    auto first = parse_class_set_character();
    if (!first) return std::unexpected(first.error());
    CharSet set;
    // A "--" is left for the caller as the subtraction operator. Unlike in the u grammar, a '-'
    // before ']' is an error, because the character after it must be a valid range end.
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
      // These punctuators may be escaped only in v classes; the remaining escapes are shared with
      // the u grammar.
      if (!at_end() && reserved_punctuators.find(peek()) != std::u32string_view::npos) return next();
      return parse_character_escape(true);
    }
    static constexpr std::u32string_view syntax_characters = U"()[]{}/-\\|";
    static constexpr std::u32string_view double_punctuators = U"&!#$%*+,.:;<=>?@^`~";
    const char32_t c = peek();
    if (syntax_characters.find(c) != std::u32string_view::npos) return fail("invalid character in character class");
    // One such character is a literal, but two in a row are refused: [a!] is valid and [a!!] is
    // not. They are all ASCII, so the next character starts one byte on.
    if (double_punctuators.find(c) != std::u32string_view::npos && peek_at(1) == c) {
      return fail("invalid set operation in character class");
    }
    return next();
  }

  std::string_view pattern_;
  Flags flags_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<ParsedPattern, RegexError> parse_pattern(std::string_view pattern, Flags flags) {
  Parser parser(pattern, flags);
  auto root = parser.parse();
  if (!root) return std::unexpected(root.error());
  // Moves the tables out of the parser, which is about to be destroyed. The root and the child and
  // set numbers are plain indices, so they still fit the moved vectors.
  return ParsedPattern{std::move(parser.nodes), std::move(parser.sets), std::move(parser.names), parser.capture_count,
                       *root};
}

}  // namespace velix::regex::detail
