// WHATWG URL Pattern Standard: components, constructor strings, URLPatternInit processing, create and match
// (tokenizer, parser and canonicalisation in the url_pattern_*.cpp beside this file).
// https://urlpattern.spec.whatwg.org/
#include "url/url_pattern.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/ascii.hpp"
#include "url/detail/regex.hpp"
#include "url/detail/regex_unicode.hpp"
#include "url/detail/url_pattern_parts.hpp"

namespace velix {
namespace detail {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// Components (https://urlpattern.spec.whatwg.org/#component)

// How a component is matched: a part list of one fixed text or one full wildcard needs no regular expression.
enum class MatcherKind { fixed_text, wildcard, regex };

// One compiled URL component, built by compile_a_component. The kind field decides which of the
// other fields execute_component reads: the two fixed strings serve the fast paths and the
// expression serves the regex path, while the pattern string and group names are filled for every
// kind.
struct Component {
  std::string pattern_string;
  std::optional<regex::Regex> regular_expression;  // only for MatcherKind::regex
  // The name at position i belongs to value i of a GroupValues, which for the regex kind is
  // capture i + 1.
  std::vector<std::string> group_name_list;
  // Taken from the part types, not from the matcher: a full wildcard with a modifier needs the
  // regex kind and still leaves this false.
  bool has_regexp_groups = false;
  // Starts as regex because choose_matcher simply returns when no fast path fits, leaving this
  // value in place.
  MatcherKind kind = MatcherKind::regex;
  std::string fixed_prefix;  // the fixed text, or the wildcard's prefix
  std::string fixed_suffix;  // the wildcard's suffix
  // Kept here because the fast paths have no compiled expression whose flags could carry it.
  bool ignore_case = false;
};

// Group values of a match, by position in the group name list.
using GroupValues = std::vector<std::optional<std::string>>;

// Compares by code point with the regex code's own folding function, so a fast path and a compiled
// expression agree on case. Simple folding maps one code point to one code point, so sequences of
// different lengths cannot be equal.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  const std::u32string x = to_code_points(a), y = to_code_points(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char32_t p, char32_t q) {
           return regex::detail::simple_fold(p) == regex::detail::simple_fold(q);
         });
}

// The four characters that "." refuses in a JavaScript expression: LF, CR, U+2028 and U+2029. The
// last two are searched for as their three-byte UTF-8 sequences, which cannot begin in the middle
// of another character.
bool contains_line_terminator(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos || s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

// RegExpBuiltinExec(component's regular expression, input), or its equivalent on the fast paths.
std::optional<GroupValues> execute_component(const Component& component, std::string_view input) {
  // Both fast paths compare through this, so a case-insensitive component needs no separate
  // branches below.
  const auto equal = [&](std::string_view a, std::string_view b) {
    return component.ignore_case ? equal_ignoring_case(a, b) : a == b;
  };
  switch (component.kind) {
    case MatcherKind::fixed_text:
      if (!equal(input, component.fixed_prefix)) return std::nullopt;
      // An empty list inside the optional means "matched, with no groups"; nullopt is kept for
      // "did not match".
      return GroupValues{};
    case MatcherKind::wildcard: {
      // ^<prefix>(.*)<suffix>$ where "." stops at line terminators.
      const std::size_t fixed = component.fixed_prefix.size() + component.fixed_suffix.size();
      // Stops the prefix and suffix from sharing bytes. With prefix "ab" and suffix "ba", the
      // input "aba" starts and ends correctly but has 3 bytes where 4 are needed. It also keeps
      // the size subtractions below from wrapping around.
      if (input.size() < fixed) return std::nullopt;
      if (!equal(input.substr(0, component.fixed_prefix.size()), component.fixed_prefix)) return std::nullopt;
      if (!equal(input.substr(input.size() - component.fixed_suffix.size()), component.fixed_suffix)) {
        return std::nullopt;
      }
      const std::string_view middle = input.substr(component.fixed_prefix.size(), input.size() - fixed);
      if (contains_line_terminator(middle)) return std::nullopt;
      // An empty middle is still a captured empty string, not an absent group.
      return GroupValues{std::string(middle)};
    }
    case MatcherKind::regex:
      break;
  }
  // The dereference relies on compile_a_component having stored an expression for this kind. A
  // default-constructed Component also has the regex kind but no expression, so it must not be
  // executed.
  auto captures = component.regular_expression->exec(input);
  if (!captures) return std::nullopt;
  GroupValues values;
  // Capture 0 is the whole match, so groups start at 1. Looping over the names rather than the
  // captures gives exactly one value for each name.
  for (std::size_t index = 1; index <= component.group_name_list.size(); ++index) {
    if (index < captures->size() && (*captures)[index]) {
      // The span's offsets index the UTF-8 input directly, so the group is cut out without any
      // conversion.
      const regex::Span span = *(*captures)[index];
      values.emplace_back(std::string(input.substr(span.begin, span.end - span.begin)));
    } else {
      // A group that took no part in the match stays nullopt, which callers can tell apart from
      // one that matched the empty string.
      values.emplace_back(std::nullopt);
    }
  }
  return values;
}

// Picks the matcher. A part list of fixed text only (or nothing) compares. One full wildcard, with fixed text
// before and after it (its own prefix and suffix, or fixed-text parts), checks both ends: "^P(.*)S$" with a
// greedy ".*" matches exactly the inputs that start with P and end with S, and captures what lies between. Byte
// comparison stands for code point comparison because fixed text is canonical; case-insensitive comparison folds
// code points.
void choose_matcher(Component& component, const std::vector<Part>& part_list) {
  // Fixed text gathers in the first string until the wildcard is seen, and in the second from then
  // on.
  std::string before, after;
  const Part* wildcard = nullptr;
  for (const Part& part : part_list) {
    // A modifier makes a part optional or repeated, which a plain comparison cannot express.
    // Returning here drops the gathered text and keeps the regex kind.
    if (part.modifier != PartModifier::none) return;
    if (part.type == PartType::fixed_text) {
      (wildcard ? after : before) += part.value;
    } else if (part.type == PartType::full_wildcard && wildcard == nullptr) {
      wildcard = &part;
    } else {
      // Reached for a second wildcard or any other part type. With two wildcards, how the text
      // divides between them depends on regex matching rules, not just on the two ends.
      return;
    }
  }
  if (wildcard == nullptr) {
    component.kind = MatcherKind::fixed_text;
    // An empty part list ends up here with empty text, so the component then matches only the
    // empty string.
    component.fixed_prefix = std::move(before);
    return;
  }
  component.kind = MatcherKind::wildcard;
  // The pieces are joined in the order they appear in the pattern. In "{x*y}z" the wildcard has
  // its own prefix "x" and suffix "y", and "z" is later fixed text, giving "x" in front and "yz"
  // behind.
  component.fixed_prefix = before + wildcard->prefix;
  component.fixed_suffix = wildcard->suffix + after;
}

// https://urlpattern.spec.whatwg.org/#compile-a-component
std::expected<Component, UrlPatternError> compile_a_component(std::string_view input,
                                                              EncodingCallback encoding_callback,
                                                              const Options& options) {
  auto part_list = parse_a_pattern_string(input, options, encoding_callback);
  if (!part_list) return std::unexpected(part_list.error());
  // The name list is needed whichever matcher is chosen, since a wildcard on the fast path has a
  // group name too. The expression string is used only if choose_matcher finds no shortcut.
  auto [regular_expression_string, name_list] = generate_a_regular_expression_and_name_list(*part_list, options);
  Component component;
  component.ignore_case = options.ignore_case;
  // Must run before the test below, so that an expression is compiled only for components that
  // need one.
  choose_matcher(component, *part_list);
  if (component.kind == MatcherKind::regex) {
    // The "v" flag selects Unicode sets mode and "i" ignores case, which mirrors what ignore_case
    // does on the fast paths.
    auto regular_expression = regex::Regex::compile(regular_expression_string, options.ignore_case ? "vi" : "v");
    if (!regular_expression) {
      return type_error("invalid URL pattern: " + regular_expression.error().message + " in '" +
                        regular_expression_string + "'");
    }
    component.regular_expression = std::move(*regular_expression);
  }
  // Rebuilt from the parsed parts, so the getters return a normalised pattern that can differ from
  // the text passed in.
  component.pattern_string = generate_a_pattern_string(*part_list, options);
  component.group_name_list = std::move(name_list);
  for (const Part& part : *part_list) {
    if (part.type == PartType::regexp) component.has_regexp_groups = true;
  }
  return component;
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_a_special_scheme(const Component& protocol_component) {
  // Runs the compiled matcher over each special scheme, so patterns count as well as literal
  // names: "*" and "http{s}?" both return true. For that reason the protocol has to be compiled
  // before this is asked.
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (execute_component(protocol_component, scheme)) return true;
  }
  return false;
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  // Recognises an address by its opening bracket alone, whether plain, inside a group as "{[" or
  // escaped as "\[". Whether the rest is a valid address is left to the canonicalisation callback
  // chosen from this answer.
  const std::u32string code_points = to_code_points(input);
  // Guards the reads of the second code point below; a lone "[" is not taken for an address.
  if (code_points.size() < 2) return false;
  if (code_points[0] == U'[') return true;
  if (code_points[0] == U'{' && code_points[1] == U'[') return true;
  return code_points[0] == U'\\' && code_points[1] == U'[';
}

// ---------------------------------------------------------------------------------------------------------------
// Constructor string parsing (https://urlpattern.spec.whatwg.org/#constructor-string-parsing)

enum class ConstructorState {
  // Lasts until a ":" proves that there is a protocol or the input ends without one. Nothing is
  // stored on leaving it.
  init,
  protocol,
  // A lookahead state with no result field. Its tokens are scanned only to learn whether an "@"
  // follows, then read again as a username or a hostname.
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done
};

// The state shared by all the helpers below. The component being read runs from component_start up
// to token_index, and a boundary stores that range in result before both positions move on.
struct ConstructorStringParser {
  // Held as code points because a token's index counts code points, not UTF-8 bytes.
  std::u32string input;
  std::vector<Token> token_list;
  UrlPatternInit result;
  // An index into token_list, not into input; make_a_component_string converts it through the
  // token found there.
  std::size_t component_start = 0;
  std::size_t token_index = 0;
  // How far the main loop moves after handling a token. Helpers that place token_index themselves
  // set it to 0, so that the token they chose is looked at next rather than skipped.
  std::size_t token_increment = 1;
  // Depth of open "{" groups; above zero, delimiters are treated as ordinary content.
  std::size_t group_depth = 0;
  // Depth of open "[" in the hostname, so that the colons of an IPv6 address are not taken for the
  // start of a port.
  std::size_t hostname_ipv6_bracket_depth = 0;
  // Decides whether an authority may follow without "//", and whether an implied pathname is "/"
  // or empty.
  bool protocol_matches_a_special_scheme_flag = false;
  ConstructorState state = ConstructorState::init;
};

// https://urlpattern.spec.whatwg.org/#get-a-safe-token
const Token& get_a_safe_token(const ConstructorStringParser& parser, std::size_t index) {
  // Lets callers look ahead without a bounds check. The list must not be empty, because back() is
  // the fallback.
  if (index < parser.token_list.size()) return parser.token_list[index];
  return parser.token_list.back();  // the "end" token
}

// https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
bool is_a_non_special_pattern_char(const ConstructorStringParser& parser, std::size_t index, std::string_view value) {
  const Token& token = get_a_safe_token(parser, index);
  if (token.value != value) return false;
  // Equal text is not enough, because the same character can be pattern syntax. A "?" acting as a
  // modifier has another token type and is refused here, which is why is_a_search_prefix makes
  // further checks.
  return token.type == TokenType::char_ || token.type == TokenType::escaped_char ||
         token.type == TokenType::invalid_char;
}

bool is_a_protocol_suffix(const ConstructorStringParser& parser) {
  return is_a_non_special_pattern_char(parser, parser.token_index, ":");
}

bool next_is_authority_slashes(const ConstructorStringParser& parser) {
  // Called while the current token is the protocol's ":", so the two slashes are looked for one
  // and two tokens further on. Near the end of the input both lookups fall back to the end token
  // and the answer is false.
  return is_a_non_special_pattern_char(parser, parser.token_index + 1, "/") &&
         is_a_non_special_pattern_char(parser, parser.token_index + 2, "/");
}

bool is_an_identity_terminator(const ConstructorStringParser& parser) {
  return is_a_non_special_pattern_char(parser, parser.token_index, "@");
}

bool is_a_password_prefix(const ConstructorStringParser& parser) {
  // The same test as for a protocol suffix and a port prefix; only the parser's state gives the
  // ":" its meaning.
  return is_a_non_special_pattern_char(parser, parser.token_index, ":");
}

bool is_a_port_prefix(const ConstructorStringParser& parser) {
  return is_a_non_special_pattern_char(parser, parser.token_index, ":");
}

bool is_a_pathname_start(const ConstructorStringParser& parser) {
  return is_a_non_special_pattern_char(parser, parser.token_index, "/");
}

// https://urlpattern.spec.whatwg.org/#is-a-search-prefix
bool is_a_search_prefix(const ConstructorStringParser& parser) {
  if (is_a_non_special_pattern_char(parser, parser.token_index, "?")) return true;
  // From here on the token reads "?" but has a type that the first test did not accept, so it may
  // be a modifier.
  if (parser.token_list[parser.token_index].value != "?") return false;
  // At the very start there is no group that the "?" could modify. Returning now also keeps the
  // index below from wrapping to a huge value.
  if (parser.token_index == 0) return true;
  // A "?" right after a group is that group's modifier.
  const Token& previous_token = get_a_safe_token(parser, parser.token_index - 1);
  // In "/:id?" the previous token is a name, so the "?" makes that group optional. In "/a?b" it
  // follows a plain character and starts the search component.
  return previous_token.type != TokenType::name && previous_token.type != TokenType::regexp &&
         previous_token.type != TokenType::close && previous_token.type != TokenType::asterisk;
}

bool is_a_hash_prefix(const ConstructorStringParser& parser) {
  return is_a_non_special_pattern_char(parser, parser.token_index, "#");
}

bool is_a_group_open(const ConstructorStringParser& parser) {
  return parser.token_list[parser.token_index].type == TokenType::open;
}

bool is_a_group_close(const ConstructorStringParser& parser) {
  return parser.token_list[parser.token_index].type == TokenType::close;
}

bool is_an_ipv6_open(const ConstructorStringParser& parser) {
  return is_a_non_special_pattern_char(parser, parser.token_index, "[");
}

bool is_an_ipv6_close(const ConstructorStringParser& parser) {
  return is_a_non_special_pattern_char(parser, parser.token_index, "]");
}

// https://urlpattern.spec.whatwg.org/#make-a-component-string
std::string make_a_component_string(const ConstructorStringParser& parser) {
  const Token& token = parser.token_list[parser.token_index];
  const Token& component_start_token = get_a_safe_token(parser, parser.component_start);
  const std::size_t component_start_input_index = component_start_token.index;
  const std::size_t end_index = token.index;
  // Returning early avoids an unsigned subtraction that would wrap and take the rest of the input.
  if (end_index < component_start_input_index) return std::string();
  return to_utf8(
      std::u32string_view(parser.input).substr(component_start_input_index, end_index - component_start_input_index));
}

// Links a parser state to the field it fills. The init, authority and done states have no field
// and give nullptr, which change_state takes to mean that there is nothing to store.
std::optional<std::string>* result_field(UrlPatternInit& init, ConstructorState state) {
  switch (state) {
    case ConstructorState::protocol:
      return &init.protocol;
    case ConstructorState::username:
      return &init.username;
    case ConstructorState::password:
      return &init.password;
    case ConstructorState::hostname:
      return &init.hostname;
    case ConstructorState::port:
      return &init.port;
    case ConstructorState::pathname:
      return &init.pathname;
    case ConstructorState::search:
      return &init.search;
    case ConstructorState::hash:
      return &init.hash;
    default:
      return nullptr;
  }
}

template <typename... States>
bool is_one_of(ConstructorState state, States... states) {
  return ((state == states) || ...);
}

// https://urlpattern.spec.whatwg.org/#change-state
void change_state(ConstructorStringParser& parser, ConstructorState new_state, std::size_t skip) {
  using S = ConstructorState;
  // Has to come first: the string is cut using the old state, component_start and token_index, all
  // of which are overwritten at the end.
  if (auto* field = result_field(parser.result, parser.state)) *field = make_a_component_string(parser);
  if (parser.state != S::init && new_state != S::done) {
    // Components that an earlier component implies become empty rather than wildcards.
    if (is_one_of(parser.state, S::protocol, S::authority, S::username, S::password) &&
        is_one_of(new_state, S::port, S::pathname, S::search, S::hash) && !parser.result.hostname) {
      // For example "data:x" goes from protocol straight to pathname, so its hostname must be
      // empty rather than anything.
      parser.result.hostname = "";
    }
    if (is_one_of(parser.state, S::protocol, S::authority, S::username, S::password, S::hostname, S::port) &&
        is_one_of(new_state, S::search, S::hash) && !parser.result.pathname) {
      parser.result.pathname = parser.protocol_matches_a_special_scheme_flag ? "/" : "";
    }
    if (is_one_of(parser.state, S::protocol, S::authority, S::username, S::password, S::hostname, S::port,
                  S::pathname) &&
        new_state == S::hash && !parser.result.search) {
      parser.result.search = "";
    }
  }
  parser.state = new_state;
  // A skip of 1 steps over a delimiter that is not part of the next component, 3 steps over "://",
  // and 0 keeps the current token, as with the "/" that belongs to the pathname.
  parser.token_index += skip;
  parser.component_start = parser.token_index;
  parser.token_increment = 0;
}

// https://urlpattern.spec.whatwg.org/#rewind
void rewind(ConstructorStringParser& parser) {
  // Returns to the component's first token so that the same tokens can be read under another
  // state. Unlike change_state it stores nothing and leaves component_start alone.
  parser.token_index = parser.component_start;
  parser.token_increment = 0;
}

// https://urlpattern.spec.whatwg.org/#rewind-and-set-state
void rewind_and_set_state(ConstructorStringParser& parser, ConstructorState state) {
  rewind(parser);
  parser.state = state;
}

// https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
std::expected<void, UrlPatternError> compute_protocol_matches_a_special_scheme_flag(ConstructorStringParser& parser) {
  // Must be called while the current token is the ":" and component_start is still at the
  // protocol, since that range is what gets compiled.
  const std::string protocol_string = make_a_component_string(parser);
  // A temporary component, used only to test the special schemes. A protocol that does not compile
  // fails the whole constructor string here.
  auto protocol_component = compile_a_component(protocol_string, canonicalize_a_protocol, default_options);
  if (!protocol_component) return std::unexpected(protocol_component.error());
  if (protocol_component_matches_a_special_scheme(*protocol_component)) {
    parser.protocol_matches_a_special_scheme_flag = true;
  }
  return {};
}

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
std::expected<UrlPatternInit, UrlPatternError> parse_a_constructor_string(std::string_view input) {
  using S = ConstructorState;
  ConstructorStringParser parser;
  parser.input = to_code_points(input);
  // The lenient policy lets the tokenizer turn characters that are not valid pattern syntax into
  // invalid_char tokens. That matters for the "://" of a constructor string, whose ":" does not
  // start a group name.
  auto tokens = tokenize(parser.input, TokenizePolicy::lenient);
  if (!tokens) return std::unexpected(tokens.error());
  parser.token_list = std::move(*tokens);
  while (parser.token_index < parser.token_list.size()) {
    // Set again on each pass, because a helper may have left it at 0 on the previous one.
    parser.token_increment = 1;
    if (parser.token_list[parser.token_index].type == TokenType::end) {
      if (parser.state == S::init) {
        // No protocol terminator: a relative pattern. Find the component it starts with.
        rewind(parser);
        // With no protocol, the first token alone decides: "#top" is a hash, "?q" a search and
        // anything else a pathname. A pathname is then read again from its start, so "a?b" still
        // splits into pathname "a" and search "b".
        if (is_a_hash_prefix(parser)) {
          change_state(parser, S::hash, 1);
        } else if (is_a_search_prefix(parser)) {
          change_state(parser, S::search, 1);
        } else {
          change_state(parser, S::pathname, 0);
        }
        parser.token_index += parser.token_increment;
        continue;
      }
      if (parser.state == S::authority) {
        // No "@": there is no username or password.
        rewind_and_set_state(parser, S::hostname);
        parser.token_index += parser.token_increment;
        continue;
      }
      // The current token is the end token, so this stores the text from the last boundary to the
      // end of the input.
      change_state(parser, S::done, 0);
      break;
    }
    // Component boundaries never fall inside "{ ... }".
    if (is_a_group_open(parser)) {
      // In "http{s}?://x" the braces and the "s" cannot end a component; the ":" after them is
      // then found at depth 0 and ends the protocol.
      ++parser.group_depth;
      parser.token_index += parser.token_increment;
      continue;
    }
    if (parser.group_depth > 0) {
      if (is_a_group_close(parser)) {
        --parser.group_depth;
      } else {
        parser.token_index += parser.token_increment;
        continue;
      }
    }
    switch (parser.state) {
      case S::init:
        // The ":" only proves that a protocol exists. Reading starts over, and when the protocol
        // state reaches the same ":" its text is stored.
        if (is_a_protocol_suffix(parser)) rewind_and_set_state(parser, S::protocol);
        break;
      case S::protocol:
        if (is_a_protocol_suffix(parser)) {
          // Has to run before change_state, which would move component_start away from the
          // protocol text.
          if (auto computed = compute_protocol_matches_a_special_scheme_flag(parser); !computed) {
            return std::unexpected(computed.error());
          }
          S next_state = S::pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes(parser)) {
            next_state = S::authority;
            skip = 3;
          } else if (parser.protocol_matches_a_special_scheme_flag) {
            next_state = S::authority;
          }
          change_state(parser, next_state, skip);
        }
        break;
      case S::authority:
        if (is_an_identity_terminator(parser)) {
          rewind_and_set_state(parser, S::username);
        } else if (is_a_pathname_start(parser) || is_a_search_prefix(parser) || is_a_hash_prefix(parser)) {
          rewind_and_set_state(parser, S::hostname);
        }
        break;
      case S::username:
        // A username without a password goes straight to the hostname at the "@", leaving the
        // password unset.
        if (is_a_password_prefix(parser)) {
          change_state(parser, S::password, 1);
        } else if (is_an_identity_terminator(parser)) {
          change_state(parser, S::hostname, 1);
        }
        break;
      case S::password:
        if (is_an_identity_terminator(parser)) change_state(parser, S::hostname, 1);
        break;
      case S::hostname:
        // In "[::1]:8080" the depth is 1 at the inner colons and back to 0 after the "]", so only
        // the last ":" starts the port.
        if (is_an_ipv6_open(parser)) {
          ++parser.hostname_ipv6_bracket_depth;
        } else if (is_an_ipv6_close(parser)) {
          // An unbalanced "]" is left to hostname canonicalisation to refuse.
          if (parser.hostname_ipv6_bracket_depth > 0) --parser.hostname_ipv6_bracket_depth;
        } else if (is_a_port_prefix(parser) && parser.hostname_ipv6_bracket_depth == 0) {
          change_state(parser, S::port, 1);
        } else if (is_a_pathname_start(parser)) {
          // Skips nothing, because the "/" is the pathname's first character; the search and hash
          // delimiters are dropped.
          change_state(parser, S::pathname, 0);
        } else if (is_a_search_prefix(parser)) {
          change_state(parser, S::search, 1);
        } else if (is_a_hash_prefix(parser)) {
          change_state(parser, S::hash, 1);
        }
        break;
      case S::port:
        if (is_a_pathname_start(parser)) {
          change_state(parser, S::pathname, 0);
        } else if (is_a_search_prefix(parser)) {
          change_state(parser, S::search, 1);
        } else if (is_a_hash_prefix(parser)) {
          change_state(parser, S::hash, 1);
        }
        break;
      case S::pathname:
        // A "?" that is the modifier of a group, as in "/:id?", does not end the pathname.
        if (is_a_search_prefix(parser)) {
          change_state(parser, S::search, 1);
        } else if (is_a_hash_prefix(parser)) {
          change_state(parser, S::hash, 1);
        }
        break;
      case S::search:
        // A further "?" is part of the search; only "#" ends it.
        if (is_a_hash_prefix(parser)) change_state(parser, S::hash, 1);
        break;
      // The hash has no closing delimiter and runs to the end token.
      case S::hash:
      case S::done:
        break;
    }
    parser.token_index += parser.token_increment;
  }
  // A hostname without a port means the default port.
  if (parser.result.hostname && !parser.result.port) parser.result.port = "";
  return std::move(parser.result);
}

// ---------------------------------------------------------------------------------------------------------------
// URLPatternInit processing (https://urlpattern.spec.whatwg.org/#canon-processing-for-init)

enum class InitType { pattern, url };

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_a_base_url_string(std::string_view input, InitType type) {
  // Text from a base URL is meant literally. In a pattern, characters in it such as "*" or "+"
  // would act as syntax, so they are escaped; values for a URL match are used unchanged.
  if (type != InitType::pattern) return std::string(input);
  return escape_a_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_an_absolute_pathname(std::string_view input, InitType type) {
  // Decides whether the base URL's directory is put in front. Only a pattern may also write its
  // first slash as "\/" or "{/", so for URL input those count as relative.
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' && input[1] == '/') || (input[0] == '{' && input[1] == '/');
}

using InitResult = std::expected<std::string, UrlPatternError>;

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
InitResult process_protocol_for_init(std::string_view value, InitType type) {
  // "https:" and "https" are treated alike. Just one ":" is removed, and what remains is checked
  // later.
  const std::string_view stripped_value = value.ends_with(':') ? value.substr(0, value.size() - 1) : value;
  // All these functions hand a pattern back uncanonicalised, because its syntax would not survive.
  // Its fixed text is canonicalised later through the callback given to compile_a_component.
  if (type == InitType::pattern) return std::string(stripped_value);
  return canonicalize_a_protocol(stripped_value);
}

InitResult process_username_for_init(std::string_view value, InitType type) {
  if (type == InitType::pattern) return std::string(value);
  return canonicalize_a_username(value);
}

InitResult process_password_for_init(std::string_view value, InitType type) {
  if (type == InitType::pattern) return std::string(value);
  return canonicalize_a_password(value);
}

InitResult process_hostname_for_init(std::string_view value, InitType type) {
  if (type == InitType::pattern) return std::string(value);
  return canonicalize_a_hostname(value);
}

InitResult process_port_for_init(std::string_view port_value, std::string_view protocol_value, InitType type) {
  // The protocol plays no part for a pattern here; create_from_init drops a special scheme's
  // default port afterwards. For a URL the two values are canonicalised together.
  if (type == InitType::pattern) return std::string(port_value);
  return canonicalize_a_port(port_value, protocol_value);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
InitResult process_pathname_for_init(std::string_view pathname_value, std::string_view protocol_value, InitType type) {
  if (type == InitType::pattern) return std::string(pathname_value);
  // No protocol counts as special, the most common case.
  if (url::is_special_scheme(protocol_value) || protocol_value.empty()) return canonicalize_a_pathname(pathname_value);
  return canonicalize_an_opaque_pathname(pathname_value);
}

InitResult process_search_for_init(std::string_view value, InitType type) {
  const std::string_view stripped_value = value.starts_with('?') ? value.substr(1) : value;
  if (type == InitType::pattern) return std::string(stripped_value);
  return canonicalize_a_search(stripped_value);
}

InitResult process_hash_for_init(std::string_view value, InitType type) {
  const std::string_view stripped_value = value.starts_with('#') ? value.substr(1) : value;
  if (type == InitType::pattern) return std::string(stripped_value);
  return canonicalize_a_hash(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
// The component arguments of the standard's algorithm are always all null or all empty strings, so one flag
// stands for them.
std::expected<UrlPatternInit, UrlPatternError> process_a_urlpatterninit(const UrlPatternInit& init, InitType type,
                                                                        bool start_with_empty_components) {
  UrlPatternInit result;
  // Empty strings give exec eight values it can dereference without a test. Starting from nullopt
  // lets create_from_init see which components were absent and turn them into "*".
  if (start_with_empty_components) {
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = "";
  }
  std::optional<url::Url> base_url;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) return type_error("invalid URL pattern: invalid base URL '" + *init.base_url + "'");
    base_url = std::move(*parsed);
    // A component of init at least as specific as the base URL's stops inheritance from it.
    if (!init.protocol) result.protocol = process_a_base_url_string(base_url->scheme, type);
    // Credentials are inherited only when matching a URL. A pattern leaves them unset, so they
    // later become "*" and match any user.
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
      result.username = process_a_base_url_string(base_url->username, type);
    }
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
        !init.password) {
      result.password = process_a_base_url_string(base_url->password, type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_a_base_url_string(base_url->host.value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port) {
      // A base URL without an explicit port gives an empty string rather than nullopt, so the
      // pattern means "no port" and not "any port". Digits need no escaping.
      result.port = base_url->port ? std::to_string(*base_url->port) : std::string();
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_a_base_url_string(base_url->pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_a_base_url_string(base_url->query.value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
      result.hash = process_a_base_url_string(base_url->fragment.value_or(""), type);
    }
  }
  // Stores a processed value only if it succeeded and otherwise passes on the error, so that every
  // step below can stop at the first failure.
  const auto assign = [](std::optional<std::string>& field, InitResult value) -> std::expected<void, UrlPatternError> {
    if (!value) return std::unexpected(value.error());
    field = std::move(*value);
    return {};
  };
  // The caller's own components come after inheritance, so they replace both inherited values and
  // empty defaults.
  if (init.protocol) {
    if (auto r = assign(result.protocol, process_protocol_for_init(*init.protocol, type)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (init.username) {
    if (auto r = assign(result.username, process_username_for_init(*init.username, type)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (init.password) {
    if (auto r = assign(result.password, process_password_for_init(*init.password, type)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (init.hostname) {
    if (auto r = assign(result.hostname, process_hostname_for_init(*init.hostname, type)); !r) {
      return std::unexpected(r.error());
    }
  }
  // Read only after the protocol has been settled, whether given or inherited, because the port
  // and pathname steps depend on the scheme.
  const std::string result_protocol_string = result.protocol.value_or("");
  if (init.port) {
    if (auto r = assign(result.port, process_port_for_init(*init.port, result_protocol_string, type)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (init.pathname) {
    result.pathname = *init.pathname;
    // A relative pathname resolves against the base URL's directory.
    if (base_url && !base_url->has_opaque_path && !is_an_absolute_pathname(*result.pathname, type)) {
      // The base path is escaped before joining. In a pattern it then stays literal, while the
      // caller's part after it keeps its syntax.
      const std::string base_url_path = process_a_base_url_string(base_url->pathname(), type);
      const std::size_t slash_index = base_url_path.rfind('/');
      if (slash_index != std::string::npos) {
        // Everything up to and including the last slash is kept. With base path "/a/b" and
        // pathname "c" the slash is at index 2, so "/a/" is kept and the result is "/a/c".
        result.pathname = base_url_path.substr(0, slash_index + 1) + *result.pathname;
      }
    }
    // Canonicalises the joined path, not just the caller's part of it.
    if (auto r = assign(result.pathname, process_pathname_for_init(*result.pathname, result_protocol_string, type));
        !r) {
      return std::unexpected(r.error());
    }
  }
  if (init.search) {
    if (auto r = assign(result.search, process_search_for_init(*init.search, type)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (init.hash) {
    if (auto r = assign(result.hash, process_hash_for_init(*init.hash, type)); !r) return std::unexpected(r.error());
  }
  return result;
}

// A special scheme's default port, written in decimal ASCII digits.
bool is_default_port_of(std::string_view protocol, std::string_view port) {
  const auto default_port = url::default_port(protocol);
  // Compares text, not numbers: "443" is the default for "https", but "0443" or a port pattern is
  // not. A scheme without a default port gives false.
  return default_port && port == std::to_string(*default_port);
}

}  // namespace
}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// The URL pattern (https://urlpattern.spec.whatwg.org/#url-pattern-struct)

struct UrlPattern::Impl {
  detail::Component protocol, username, password, hostname, port, pathname, search, hash;

  [[nodiscard]] std::array<const detail::Component*, 8> components() const {
    // This order is a contract: match_components and test pair these pointers by index with arrays
    // of their own, so all of them must list the components alike.
    return {&protocol, &username, &password, &hostname, &port, &pathname, &search, &hash};
  }
};

// The constructor and the defaulted members are defined here, after Impl is complete, because
// destroying a std::unique_ptr needs the full type. A moved-from pattern has no Impl and may only
// be assigned to or destroyed.
UrlPattern::UrlPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

std::expected<UrlPatternInit, UrlPatternError> UrlPattern::parse_constructor_string(std::string_view input) {
  return detail::parse_a_constructor_string(input);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create (string input)
std::expected<UrlPattern, UrlPatternError> UrlPattern::create(std::string_view input,
                                                              std::optional<std::string_view> base_url,
                                                              UrlPatternOptions options) {
  auto init = detail::parse_a_constructor_string(input);
  if (!init) return std::unexpected(init.error());
  // A relative constructor string needs a base URL.
  if (!base_url && !init->protocol) {
    return detail::type_error("invalid URL pattern: a relative pattern needs a base URL");
  }
  // Handed over as text; process_a_urlpatterninit parses it and works out what is inherited.
  if (base_url) init->base_url = std::string(*base_url);
  return create_from_init(*init, options);
}

std::expected<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  return create_from_init(init, options);
}

std::expected<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInit& init,
                                                              std::optional<std::string_view> base_url,
                                                              UrlPatternOptions options) {
  // A base URL comes inside the init, never beside it.
  if (base_url) return detail::type_error("invalid URL pattern: a base URL cannot accompany a URLPatternInit");
  return create_from_init(init, options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create (from the init onwards)
std::expected<UrlPattern, UrlPatternError> UrlPattern::create_from_init(const UrlPatternInit& init,
                                                                        UrlPatternOptions options) {
  using namespace detail;
  auto processed = process_a_urlpatterninit(init, InitType::pattern, false);
  if (!processed) return std::unexpected(processed.error());
  UrlPatternInit& processed_init = *processed;
  // After this loop all eight fields hold a value, which the dereferences below depend on.
  for (auto* field :
       {&processed_init.protocol, &processed_init.username, &processed_init.password, &processed_init.hostname,
        &processed_init.port, &processed_init.pathname, &processed_init.search, &processed_init.hash}) {
    if (!*field) *field = "*";
  }
  // A parsed URL does not record its scheme's default port, so a pattern for "https" with port
  // "443" could never match. An empty port does. Only a literal scheme is handled: "http{s}?" is
  // not a special scheme name.
  if (url::is_special_scheme(*processed_init.protocol) &&
      is_default_port_of(*processed_init.protocol, *processed_init.port)) {
    processed_init.port = "";
  }
  auto impl = std::make_unique<Impl>();
  // Moves a compiled component into its slot only on success. On failure the caller returns and
  // the partly filled Impl is destroyed with its owner.
  const auto compile = [](Component& into, std::string_view input, EncodingCallback callback,
                          const Options& compile_options) -> std::expected<void, UrlPatternError> {
    auto component = compile_a_component(input, callback, compile_options);
    if (!component) return std::unexpected(component.error());
    into = std::move(*component);
    return {};
  };
  // Compiled first because the choice of pathname rules below runs this component. It uses
  // default_options, so the caller's ignore_case has no effect on it.
  if (auto r = compile(impl->protocol, *processed_init.protocol, canonicalize_a_protocol, default_options); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = compile(impl->username, *processed_init.username, canonicalize_a_username, default_options); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = compile(impl->password, *processed_init.password, canonicalize_a_password, default_options); !r) {
    return std::unexpected(r.error());
  }
  // A bracketed address follows other rules than a domain name, so the form of the pattern selects
  // the callback before parsing begins.
  const EncodingCallback hostname_callback = hostname_pattern_is_an_ipv6_address(*processed_init.hostname)
                                                 ? canonicalize_an_ipv6_hostname
                                                 : canonicalize_a_hostname;
  if (auto r = compile(impl->hostname, *processed_init.hostname, hostname_callback, hostname_options); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = compile(impl->port, *processed_init.port, canonicalize_a_port_callback, default_options); !r) {
    return std::unexpected(r.error());
  }
  // The caller's ignore_case reaches only the pathname, search and hash. The options are copied so
  // that the shared defaults stay unchanged.
  Options compile_options = default_options;
  compile_options.ignore_case = options.ignore_case;
  // If the protocol can match at least one special scheme, even through "*", the pathname is
  // compiled as a hierarchical path with pathname_options. Otherwise it is treated as one opaque
  // string.
  if (protocol_component_matches_a_special_scheme(impl->protocol)) {
    Options path_compile_options = pathname_options;
    path_compile_options.ignore_case = options.ignore_case;
    if (auto r = compile(impl->pathname, *processed_init.pathname, canonicalize_a_pathname, path_compile_options); !r) {
      return std::unexpected(r.error());
    }
  } else if (auto r =
                 compile(impl->pathname, *processed_init.pathname, canonicalize_an_opaque_pathname, compile_options);
             !r) {
    return std::unexpected(r.error());
  }
  if (auto r = compile(impl->search, *processed_init.search, canonicalize_a_search, compile_options); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = compile(impl->hash, *processed_init.hash, canonicalize_a_hash, compile_options); !r) {
    return std::unexpected(r.error());
  }
  return UrlPattern(std::move(impl));
}

// The eight component strings that the match algorithm compares.
struct UrlPattern::MatchInput {
  // components_of and exec fill this by position, so reordering the members would silently swap
  // components. The strings are owned and do not depend on the Url they came from.
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

UrlPattern::MatchInput UrlPattern::components_of(const url::Url& url) {
  // A null host, port, query or fragment becomes an empty string, so an empty pattern component
  // matches its absence. Query and fragment come from the record itself, without the "?" and "#"
  // that search() and hash() add.
  return MatchInput{url.scheme,
                    url.username,
                    url.password,
                    url.host.value_or(""),
                    url.port ? std::to_string(*url.port) : std::string(),
                    url.pathname(),
                    url.query.value_or(""),
                    url.fragment.value_or("")};
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, after the inputs are known.
std::optional<UrlPatternResult> UrlPattern::match_components(const MatchInput& input) const {
  // Both arrays follow the order of Impl::components().
  const std::array<const std::string*, 8> inputs{&input.protocol, &input.username, &input.password, &input.hostname,
                                                 &input.port,     &input.pathname, &input.search,   &input.hash};
  UrlPatternResult result;
  const std::array<UrlPatternComponentResult*, 8> outputs{&result.protocol, &result.username, &result.password,
                                                          &result.hostname, &result.port,     &result.pathname,
                                                          &result.search,   &result.hash};
  const auto components = impl_->components();
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto values = detail::execute_component(*components[i], *inputs[i]);
    // One failing component means no match at all; the result filled so far is dropped.
    if (!values) return std::nullopt;
    // https://urlpattern.spec.whatwg.org/#create-a-component-match-result
    outputs[i]->input = *inputs[i];
    const auto& names = components[i]->group_name_list;
    for (std::size_t index = 0; index < names.size(); ++index) {
      // A name without a value still gets an entry, so the caller sees every group of the pattern
      // whether or not it took part.
      outputs[i]->groups[names[index]] = index < values->size() ? (*values)[index] : std::nullopt;
    }
  }
  return result;
}

bool UrlPattern::test(const url::Url& input) const {
  // Gives the same answer as match_components but builds no result, and stops at the first
  // component that fails.
  const MatchInput components = components_of(input);
  const std::array<const std::string*, 8> inputs{&components.protocol, &components.username, &components.password,
                                                 &components.hostname, &components.port,     &components.pathname,
                                                 &components.search,   &components.hash};
  const auto patterns = impl_->components();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (!detail::execute_component(*patterns[i], *inputs[i])) return false;
  }
  return true;
}

std::expected<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::exec(
    std::string_view input, std::optional<std::string_view> base_url) const {
  std::optional<url::Url> base;
  if (base_url) {
    auto parsed = url::parse(*base_url);
    // A base URL that does not parse counts as "no match". The nullopt becomes the value of the
    // expected, not its error.
    if (!parsed) return std::nullopt;
    base = std::move(*parsed);
  }
  // The parser gets a pointer to the local base, or null when none was given; the local lives
  // until the call is over.
  auto url = url::parse(input, base ? &*base : nullptr);
  if (!url) return std::nullopt;
  const MatchInput components = components_of(*url);
  return match_components(components);
}

std::expected<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::exec(
    const UrlPatternInit& input, std::optional<std::string_view> base_url) const {
  // A base URL comes inside the init, never beside it.
  if (base_url) return detail::type_error("a base URL cannot accompany a URLPatternInit");
  // Passing true sets every component in advance, and the later steps only overwrite them with
  // other values, so the eight dereferences below always find one. Input that cannot be
  // canonicalised is a non-match, not an error.
  auto apply_result = detail::process_a_urlpatterninit(input, detail::InitType::url, true);
  if (!apply_result) return std::nullopt;
  const MatchInput components{*apply_result->protocol, *apply_result->username, *apply_result->password,
                              *apply_result->hostname, *apply_result->port,     *apply_result->pathname,
                              *apply_result->search,   *apply_result->hash};
  return match_components(components);
}

std::expected<bool, UrlPatternError> UrlPattern::test(std::string_view input,
                                                      std::optional<std::string_view> base_url) const {
  auto result = exec(input, base_url);
  // The outer level reports misuse and the inner optional reports whether the input matched, so
  // only the first is passed on as an error.
  if (!result) return std::unexpected(result.error());
  return result->has_value();
}

std::expected<bool, UrlPatternError> UrlPattern::test(const UrlPatternInit& input,
                                                      std::optional<std::string_view> base_url) const {
  // An init combined with a separate base URL arrives here as an error from exec.
  auto result = exec(input, base_url);
  if (!result) return std::unexpected(result.error());
  return result->has_value();
}

// The getters return references into the Impl, so they must not outlive it. A component absent
// when the pattern was created reads as "*".
const std::string& UrlPattern::protocol() const { return impl_->protocol.pattern_string; }
const std::string& UrlPattern::username() const { return impl_->username.pattern_string; }
const std::string& UrlPattern::password() const { return impl_->password.pattern_string; }
const std::string& UrlPattern::hostname() const { return impl_->hostname.pattern_string; }
const std::string& UrlPattern::port() const { return impl_->port.pattern_string; }
const std::string& UrlPattern::pathname() const { return impl_->pathname.pattern_string; }
const std::string& UrlPattern::search() const { return impl_->search.pattern_string; }
const std::string& UrlPattern::hash() const { return impl_->hash.pattern_string; }

// https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
bool UrlPattern::has_regexp_groups() const {
  // True if at least one component contains a custom regular expression group; wildcards and
  // modifiers do not count.
  for (const auto* component : impl_->components()) {
    if (component->has_regexp_groups) return true;
  }
  return false;
}

bool UrlPattern::needs_regex_engine() const {
  // Asks about the chosen matcher, not the pattern's syntax. It can be true while
  // has_regexp_groups is false, for instance when a component has two wildcards.
  for (const auto* component : impl_->components()) {
    if (component->kind == detail::MatcherKind::regex) return true;
  }
  return false;
}

}  // namespace velix
