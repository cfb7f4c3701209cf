// URL Pattern: the pattern parser, and part lists to regular expressions and pattern strings.
// https://urlpattern.spec.whatwg.org/#parsing
#include <set>
#include <utility>

#include "support/ascii.hpp"
#include "url/detail/url_pattern_parts.hpp"

namespace velix::detail {
namespace {

// Turns the text of one URL pattern into a list of parts, and a part list back into either an
// anchored regular expression or a pattern string. Parsing works on tokens: plain text gathers in
// a buffer, and a group flushes that buffer before adding its own part, so parts keep the order of
// the pattern. Wildcards are stored by type with an empty value, and both generators spell them
// out again from the options, so they need the options the list was parsed with. Failures from the
// tokenizer, the encoding callback or the grammar end the parse and go back as errors.
constexpr std::string_view full_wildcard_regexp_value = ".*";

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_a_regexp_string(std::string_view input) {
  // Includes "/" and ".", which the pattern syntax leaves plain: "a.b/c" becomes "a\.b\/c".
  static constexpr std::string_view special = ".+*?^${}()[]|/\\";
  std::string result;
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_a_segment_wildcard_regexp(const Options& options) {
  // With "/" as delimiter this gives "[^\/]+?": at least one character, as few as possible, none
  // of them a delimiter. add_a_part recognises a segment wildcard by comparing text with this
  // exact spelling, so changing it also changes which written regexps count as wildcards.
  return "[^" + escape_a_regexp_string(options.delimiter_code_point) + "]+?";
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view convert_a_modifier_to_a_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::optional:
      return "?";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      // No modifier falls through to the empty string, so callers can append the result without a
      // test.
      break;
  }
  return "";
}

// The state of a single parse. The consuming functions hand out pointers into token_list, so the
// list must not change once the main loop has begun.
struct PatternParser {
  std::vector<Token> token_list;
  // Called without a null check, so it has to be set before the first text or group is handled.
  EncodingCallback encoding_callback = nullptr;
  std::string segment_wildcard_regexp;
  std::vector<Part> part_list;
  std::set<std::string, std::less<>> names;  // the parts' names, so the duplicate check is not quadratic
  // Raw text not yet encoded. It is encoded in one go when flushed, so neighbouring characters and
  // plain "{...}" groupings end up in one part.
  std::string pending_fixed_value;
  std::size_t index = 0;
  std::size_t next_numeric_name = 0;
};

// https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
const Token* try_to_consume_a_token(PatternParser& parser, TokenType type) {
  // There is no bounds check, so the list has to finish with an end token. Lookahead stops there
  // because only the last step of the main loop asks for that type.
  const Token& next_token = parser.token_list[parser.index];
  if (next_token.type != type) return nullptr;
  ++parser.index;
  return &next_token;
}

// https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
const Token* try_to_consume_a_modifier_token(PatternParser& parser) {
  // An asterisk has a token type of its own because it can be a modifier or a wildcard. Here,
  // right after a group, it is a modifier.
  if (const Token* token = try_to_consume_a_token(parser, TokenType::other_modifier)) return token;
  return try_to_consume_a_token(parser, TokenType::asterisk);
}

// https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
const Token* try_to_consume_a_regexp_or_wildcard_token(PatternParser& parser, const Token* name_token) {
  const Token* token = try_to_consume_a_token(parser, TokenType::regexp);
  // After a name the asterisk is left for the modifier step: ":a*" is the name "a" repeated, while
  // "**" is a wildcard followed by a modifier.
  if (name_token == nullptr && token == nullptr) token = try_to_consume_a_token(parser, TokenType::asterisk);
  return token;
}

// https://urlpattern.spec.whatwg.org/#consume-a-required-token
std::expected<const Token*, UrlPatternError> consume_a_required_token(PatternParser& parser, TokenType type) {
  // A mismatch does not advance the index; it becomes an error that ends the parse.
  const Token* result = try_to_consume_a_token(parser, type);
  if (result == nullptr) {
    return type_error(type == TokenType::close ? "invalid URL pattern: missing '}'"
                                               : "invalid URL pattern: unexpected character");
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#consume-text
std::string consume_text(PatternParser& parser) {
  // Stops at the first token that is neither kind of character. An empty result is normal, as for
  // the prefix and suffix of "{:a}".
  std::string result;
  while (true) {
    const Token* token = try_to_consume_a_token(parser, TokenType::char_);
    if (token == nullptr) token = try_to_consume_a_token(parser, TokenType::escaped_char);
    if (token == nullptr) break;
    result += token->value;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
std::expected<void, UrlPatternError> maybe_add_a_part_from_the_pending_fixed_value(PatternParser& parser) {
  // Nothing pending is a success and adds no part, so callers can flush unconditionally.
  if (parser.pending_fixed_value.empty()) return {};
  auto encoded_value = parser.encoding_callback(parser.pending_fixed_value);
  if (!encoded_value) return std::unexpected(encoded_value.error());
  parser.pending_fixed_value.clear();
  // The encoded text may be empty even though the pending text was not. Such a part is still
  // stored, and generate_a_pattern_string skips it.
  parser.part_list.push_back(Part{.type = PartType::fixed_text, .value = std::move(*encoded_value)});
  return {};
}

// https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
bool is_a_duplicate_name(const PatternParser& parser, std::string_view name) { return parser.names.contains(name); }

// https://urlpattern.spec.whatwg.org/#add-a-part
std::expected<void, UrlPatternError> add_a_part(PatternParser& parser, std::string prefix, const Token* name_token,
                                                const Token* regexp_or_wildcard_token, std::string suffix,
                                                const Token* modifier_token) {
  // There are three outcomes: text without a modifier joins the buffer, text with one becomes a
  // fixed part, and anything with a name, regexp or wildcard becomes a matching group.
  PartModifier modifier = PartModifier::none;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") modifier = PartModifier::optional;
    if (modifier_token->value == "*") modifier = PartModifier::zero_or_more;
    if (modifier_token->value == "+") modifier = PartModifier::one_or_more;
  }
  // A "{foo}" grouping joins the pending fixed text.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == PartModifier::none) {
    // "a{b}c" thus becomes the single text "abc". The suffix can be ignored: with no name or
    // regexp in between, the prefix has already taken all the text in the braces.
    parser.pending_fixed_value += prefix;
    return {};
  }
  // Earlier text must go in first, or "a{b}?" would list "b" before "a".
  if (auto added = maybe_add_a_part_from_the_pending_fixed_value(parser); !added) return added;
  // A "{foo}?" grouping is a fixed-text part of its own.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
    // "{}?" has nothing to repeat or leave out, so it adds no part.
    if (prefix.empty()) return {};
    auto encoded_value = parser.encoding_callback(prefix);
    if (!encoded_value) return std::unexpected(encoded_value.error());
    parser.part_list.push_back(
        Part{.type = PartType::fixed_text, .value = std::move(*encoded_value), .modifier = modifier});
    return {};
  }
  std::string regexp_value;
  if (regexp_or_wildcard_token == nullptr) {
    // A name alone, as in ":id", matches up to the next delimiter.
    regexp_value = parser.segment_wildcard_regexp;
  } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
    regexp_value = full_wildcard_regexp_value;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  PartType type = PartType::regexp;
  // A regexp group that spells a wildcard is that wildcard.
  if (regexp_value == parser.segment_wildcard_regexp) {
    // The type now carries the meaning, so the value is emptied. "(.*)" and "*" therefore give
    // equal parts apart from their names.
    type = PartType::segment_wildcard;
    regexp_value.clear();
  } else if (regexp_value == full_wildcard_regexp_value) {
    type = PartType::full_wildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token != nullptr) {
    name = name_token->value;
  } else if (regexp_or_wildcard_token != nullptr) {
    // generate_a_pattern_string tells these numbers from written names by their leading digit and
    // does not write them out.
    name = std::to_string(parser.next_numeric_name);
    ++parser.next_numeric_name;
  }
  if (is_a_duplicate_name(parser, name)) return type_error("invalid URL pattern: duplicate group name '" + name + "'");
  auto encoded_prefix = parser.encoding_callback(prefix);
  if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
  auto encoded_suffix = parser.encoding_callback(suffix);
  if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
  // Inserts a copy, since the name itself is moved into the part next.
  parser.names.insert(name);
  parser.part_list.push_back(Part{.type = type,
                                  .value = std::move(regexp_value),
                                  .modifier = modifier,
                                  .name = std::move(name),
                                  .prefix = std::move(*encoded_prefix),
                                  .suffix = std::move(*encoded_suffix)});
  return {};
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_a_pattern_string(std::string_view input) {
  // Only characters with a meaning in pattern syntax: "a+b" becomes "a\+b", while "a.b/c" stays as
  // it is.
  static constexpr std::string_view special = "+*?:{}()\\";
  std::string result;
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
std::expected<std::vector<Part>, UrlPatternError> parse_a_pattern_string(std::string_view input, const Options& options,
                                                                         EncodingCallback encoding_callback) {
  PatternParser parser;
  parser.encoding_callback = encoding_callback;
  // Must be set before any group is added, because add_a_part both uses it as a value and compares
  // with it.
  parser.segment_wildcard_regexp = generate_a_segment_wildcard_regexp(options);
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::strict);
  if (!tokens) return std::unexpected(tokens.error());
  parser.token_list = std::move(*tokens);
  while (parser.index < parser.token_list.size()) {
    // Look for <prefix char><name><regexp><modifier>.
    const Token* char_token = try_to_consume_a_token(parser, TokenType::char_);
    // The character before has already been consumed as a possible prefix. If no group follows, it
    // is used as fixed text further down.
    const Token* name_token = try_to_consume_a_token(parser, TokenType::name);
    const Token* regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(parser, name_token);
    if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
      std::string prefix;
      if (char_token != nullptr) prefix = char_token->value;
      // Only the options' prefix character may belong to a group. With "/" as prefix, "/:id?"
      // makes the slash optional too, whereas in "-:id?" the "-" becomes fixed text and stays
      // required.
      if (!prefix.empty() && prefix != options.prefix_code_point) {
        parser.pending_fixed_value += prefix;
        prefix.clear();
      }
      if (auto added = maybe_add_a_part_from_the_pending_fixed_value(parser); !added)
        return std::unexpected(added.error());
      const Token* modifier_token = try_to_consume_a_modifier_token(parser);
      if (auto added = add_a_part(parser, std::move(prefix), name_token, regexp_or_wildcard_token, "", modifier_token);
          !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    // No matching group: buffer fixed text.
    const Token* fixed_token = char_token;
    // An escaped character is taken only here, so it never becomes a group's prefix: in "\/:id"
    // the slash is fixed text.
    if (fixed_token == nullptr) fixed_token = try_to_consume_a_token(parser, TokenType::escaped_char);
    if (fixed_token != nullptr) {
      parser.pending_fixed_value += fixed_token->value;
      continue;
    }
    // Look for <open><char prefix><name><regexp><char suffix><close><modifier>.
    if (try_to_consume_a_token(parser, TokenType::open) != nullptr) {
      // Inside braces any text can be prefix or suffix: "{-:id.}?" has the prefix "-" and the
      // suffix ".", and the modifier covers all three.
      std::string prefix = consume_text(parser);
      name_token = try_to_consume_a_token(parser, TokenType::name);
      regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(parser, name_token);
      std::string suffix = consume_text(parser);
      // Braces do not nest: in "{a{b}}" the second "{" stands where "}" is required, and the parse
      // fails.
      if (auto close = consume_a_required_token(parser, TokenType::close); !close)
        return std::unexpected(close.error());
      const Token* modifier_token = try_to_consume_a_modifier_token(parser);
      if (auto added = add_a_part(parser, std::move(prefix), name_token, regexp_or_wildcard_token, std::move(suffix),
                                  modifier_token);
          !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    if (auto added = maybe_add_a_part_from_the_pending_fixed_value(parser); !added)
      return std::unexpected(added.error());
    // Whatever fits none of the shapes above must be the end; a stray "}" or "?" fails here.
    // Consuming the end token also ends the loop.
    if (auto end = consume_a_required_token(parser, TokenType::end); !end) return std::unexpected(end.error());
  }
  // A member is not moved implicitly on return, so without the explicit move the whole list would
  // be copied.
  return std::move(parser.part_list);
}

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
std::pair<std::string, std::vector<std::string>> generate_a_regular_expression_and_name_list(
    const std::vector<Part>& part_list, const Options& options) {
  std::string result = "^";
  // Gets one name for each part that writes a capturing group, in the same order. The helper
  // groups are written "(?:" so that they do not shift the numbering.
  std::vector<std::string> name_list;
  for (const Part& part : part_list) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_a_regexp_string(part.value);
      } else {
        // (?:<fixed text>)<modifier>
        result += "(?:" + escape_a_regexp_string(part.value) + ")";
        // The group makes the modifier cover the whole text: "(?:ab)?" rather than "ab?", which
        // would make only the "b" optional.
        result += convert_a_modifier_to_a_string(part.modifier);
      }
      continue;
    }
    name_list.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) regexp_value = generate_a_segment_wildcard_regexp(options);
    if (part.type == PartType::full_wildcard) regexp_value = full_wildcard_regexp_value;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
        // (<regexp value>)<modifier>
        result += "(" + regexp_value + ")";
        result += convert_a_modifier_to_a_string(part.modifier);
      } else {
        // ((?:<regexp value>)<modifier>)
        result += "((?:" + regexp_value + ")";
        // The repetition sits inside the capture, so the group holds the whole run; "(x)*" would
        // keep only the last repeat.
        result += convert_a_modifier_to_a_string(part.modifier);
        result += ")";
      }
      continue;
    }
    if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
      // (?:<prefix>(<regexp value>)<suffix>)<modifier>
      result += "(?:" + escape_a_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                escape_a_regexp_string(part.suffix) + ")";
      // With "/" as prefix and delimiter, "/:id?" gives "(?:\/([^\/]+?))?": the slash and the
      // value appear together or not at all.
      result += convert_a_modifier_to_a_string(part.modifier);
      continue;
    }
    // (?:<prefix>((?:<regexp value>)(?:<suffix><prefix>(?:<regexp value>))*)<suffix>)?
    result += "(?:" + escape_a_regexp_string(part.prefix) + "((?:" + regexp_value +
              ")(?:" + escape_a_regexp_string(part.suffix) + escape_a_regexp_string(part.prefix) +
              "(?:" + regexp_value + "))*)" + escape_a_regexp_string(part.suffix) + ")";
    // The expression above already demands one occurrence, so only zero_or_more needs the "?".
    // Prefix and suffix repeat between values but stay out of the capture at both ends: "/:a+" on
    // "/b/c" captures "b/c".
    if (part.modifier == PartModifier::zero_or_more) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(name_list)};
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_a_pattern_string(const std::vector<Part>& all_parts, const Options& options) {
  // Text that encoded to nothing ("{#x}" in a pathname) writes nothing and matches nothing, but as a neighbour it
  // would keep a name from being grouped before a wildcard (":b" then "*?" reads back as ":b*" and a stray "?").
  std::vector<const Part*> part_list;
  for (const Part& part : all_parts)
    if (part.type != PartType::fixed_text || !part.value.empty() || part.modifier != PartModifier::none)
      part_list.push_back(&part);
  std::string result;
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    const Part& part = *part_list[index];
    // Neighbours are taken from the filtered list, so skipped empty text does not hide the part
    // that will really stand next to this one in the output.
    const Part* previous_part = index > 0 ? part_list[index - 1] : nullptr;
    const Part* next_part = index + 1 < part_list.size() ? part_list[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_a_pattern_string(part.value);
        continue;
      }
      // Without the braces the modifier would not apply to the text as a whole when the pattern is
      // parsed again.
      result.append("{").append(escape_a_pattern_string(part.value)).append("}");
      result += convert_a_modifier_to_a_string(part.modifier);
      continue;
    }
    // A numbered group is written without its name; parsing the result numbers it afresh.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    // Outside braces the parser accepts no suffix, and no prefix but the options' own character.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // A bare name would swallow what follows it. The name "a" before the text "b" must be "{:a}b",
    // not ":ab", and before an unnamed "(x)" it must be "{:a}(x)", or the regexp would become that
    // of "a".
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next_part != nullptr && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::fixed_text) {
        needs_grouping = is_a_valid_name_code_point(first_code_point(next_part->value), false);
      } else {
        needs_grouping = !next_part->name.empty() && is_ascii_digit(static_cast<unsigned char>(next_part->name[0]));
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::fixed_text && !previous_part->value.empty() &&
        std::string_view(previous_part->value).substr(previous_part->value.size() - 1) == options.prefix_code_point) {
      // Keeps a separate "/" from being read back as the group's prefix: the text "/" followed by
      // the name "a" is written "/{:a}", not "/:a".
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_a_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result.append("(").append(part.value).append(")");
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      // An unnamed segment wildcard has no short form, so its regexp is written out; add_a_part
      // turns that spelling back into the same type.
      result.append("(").append(generate_a_segment_wildcard_regexp(options)).append(")");
    } else if (part.type == PartType::full_wildcard) {
      // "*" is used only where it cannot be taken for the modifier of the group before. After an
      // unmodified "(x)" the result is "(x)(.*)", since "(x)*" would mean a repeated "x".
      if (!custom_name && (previous_part == nullptr || previous_part->type == PartType::fixed_text ||
                           previous_part->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(full_wildcard_regexp_value) + ")";
      }
    }
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_a_valid_name_code_point(first_code_point(part.suffix), false)) {
      // The backslash ends the name: the name "a" with the suffix "b" becomes "{:a\b}", where
      // "{:ab}" would be a group named "ab".
      result += "\\";
    }
    result += escape_a_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += convert_a_modifier_to_a_string(part.modifier);
  }
  return result;
}

}  // namespace velix::detail
