// Scope entries of the URL-opening service: reading them from the grants' JSON and checking calls against them.
#include "services/opener_scope.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <utility>

#include "support/ascii.hpp"
#include "url/percent_encoding.hpp"

namespace velix::opener {
namespace {

// Called once the entry is known to be an object. The rule's kind follows from the JSON type of
// "app" alone.
std::expected<ProgramRule, std::string> parse_program_rule(const nlohmann::json& json) {
  const auto found = json.find("app");
  if (found == json.end() || found->is_null()) return ProgramRule{};
  if (found->is_boolean()) {
    return ProgramRule{found->get<bool>() ? ProgramRule::Kind::any : ProgramRule::Kind::none, {}};
  }
  // An empty text is an exact rule too: it admits a call whose program is the empty text, but not
  // one that names no program.
  if (found->is_string()) return ProgramRule{ProgramRule::Kind::exact, found->get<std::string>()};
  // A number, array or object fails the entry instead of falling back to the default rule.
  return std::unexpected(std::string("opener scope entry: \"app\" must be a boolean or a text"));
}

using Matcher = bool (ScopeEntry::*)(std::string_view, std::optional<std::string_view>) const;

// The member pointer lets one loop serve both address and path entries. An empty list gives false,
// so an empty allow list admits nothing.
bool any_matches(Matcher matches, std::span<const ScopeEntry> entries, std::string_view target,
                 std::optional<std::string_view> with) {
  for (const ScopeEntry& entry : entries) {
    if ((entry.*matches)(target, with)) return true;
  }
  return false;
}

// A C0 or C1 control character (line breaks and tabs among them) or DEL, raw in UTF-8. Handed on as it is, such a
// character can start a new header line or argument in the handler that receives the address.
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass as below 0x20, refusing
    // all non-ASCII text.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

std::string refusal_text(std::string_view what, std::string_view target, std::optional<std::string_view> with) {
  // The page reads the text as JSON, which needs valid UTF-8.
  std::string refusal = "Not allowed to open " + std::string(what) + " " + utf8_decode_lossy(target);
  // Only nullopt skips this part; an empty program name still adds " with ".
  if (with) refusal.append(" with ").append(utf8_decode_lossy(*with));
  return refusal;
}

// A header field of a mailto: address that makes some mail programs read a local file into the message.
bool is_file_reading_field(std::string_view encoded_name) {
  // Decoding comes first, so "%61ttach" is seen as "attach" and an encoded "+" ("%2B") becomes a
  // blank below.
  std::string name = percent_decode(encoded_name);
  // Decoders that read "+" as a blank, or drop blanks and controls around a name, see "attach%20" or "attach+"
  // as "attach".
  std::ranges::replace(name, '+', ' ');
  const auto outside = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  while (!name.empty() && outside(name.back())) name.pop_back();
  // A name made only of blanks is empty by now, so nothing more is erased and it equals none of
  // the fields.
  const auto first = std::ranges::find_if_not(name, outside);
  name.erase(name.begin(), first);
  constexpr std::array<std::string_view, 3> file_fields{"attach", "attachment", "insert"};
  // Whole names are compared: "ATTACH" is caught, "attachments" is not.
  return std::ranges::any_of(file_fields,
                             [&](std::string_view field) { return ascii::equals_ignoring_case(name, field); });
}

std::expected<void, std::string> check(Matcher matches, std::string_view what, const TypedScope<ScopeEntry>& command,
                                       const TypedScope<ScopeEntry>& global, std::string_view target,
                                       std::optional<std::string_view> with) {
  // Both deny lists are searched before any allow list, so a global deny beats an allow in the
  // command scope.
  const bool denied =
      any_matches(matches, command.deny, target, with) || any_matches(matches, global.deny, target, with);
  if (!denied &&
      (any_matches(matches, command.allow, target, with) || any_matches(matches, global.allow, target, with))) {
    return {};
  }
  // A deny match and a target that no entry matches end here with the same text.
  return std::unexpected(refusal_text(what, target, with));
}

}  // namespace

bool ProgramRule::admits(std::optional<std::string_view> with) const {
  switch (kind) {
    case Kind::unnamed:
      return !with.has_value();
    case Kind::any:
      return true;
    case Kind::none:
      return false;
    case Kind::exact:
      return with.has_value() && *with == program;
  }
  // Reached only if kind holds a value outside the enumerators; the answer is then no.
  return false;
}

// The program rule is part of the match for deny entries as well: one without "app" denies only
// calls that name no program.
bool ScopeEntry::matches_url(std::string_view url, std::optional<std::string_view> with) const {
  return form == Form::url && pattern && pattern->matches(url) && app.admits(with);
}

bool ScopeEntry::matches_path(std::string_view path, std::optional<std::string_view> with) const {
  // The pattern is tested for presence before it is dereferenced at the end.
  if (form != Form::path || !pattern || !app.admits(with)) return false;
  // "*" crosses separators, so "/data/*" must not see "/data/../etc/passwd" as inside "/data".
  const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  if (!normal.is_absolute()) return false;
  for (const auto& part : normal) {
    if (part == "..") return false;
  }
  return pattern->matches(normal.string());
}

std::expected<ScopeEntry, std::string> parse_scope_entry(const nlohmann::json& json) {
  if (!json.is_object()) return std::unexpected(std::string("opener scope entry: not an object"));
  const auto url = json.find("url");
  const auto path = json.find("path");
  // Presence counts, not value: {"url": null, "path": "/a"} has both keys and fails the next test.
  const bool has_url = url != json.end();
  const bool has_path = path != json.end();
  // Equal flags mean both keys or neither, so one comparison covers the two errors.
  if (has_url == has_path) {
    return std::unexpected(std::string("opener scope entry: needs exactly one of \"url\" and \"path\""));
  }
  const nlohmann::json& text = has_url ? *url : *path;
  if (!text.is_string()) {
    return std::unexpected(std::string("opener scope entry: \"") + (has_url ? "url" : "path") + "\" must be a text");
  }
  auto glob = Glob::compile(text.get_ref<const std::string&>());
  if (!glob) return std::unexpected("opener scope entry: " + glob.error());
  auto app = parse_program_rule(json);
  if (!app) return std::unexpected(std::move(app.error()));
  // Reached only with a compiled glob, which is why a converted entry's pattern is set.
  return ScopeEntry{has_url ? ScopeEntry::Form::url : ScopeEntry::Form::path, std::move(*glob), std::move(*app)};
}

void from_json(const nlohmann::json& json, ScopeEntry& entry) {
  auto parsed = parse_scope_entry(json);
  // Throwing before the assignment leaves the caller's entry as it was.
  if (!parsed) throw nlohmann::json::other_error::create(501, parsed.error(), &json);
  entry = std::move(*parsed);
}

std::string without_mail_attachments(std::string_view url) {
  constexpr std::string_view scheme = "mailto:";
  if (url.size() < scheme.size() || !ascii::equals_ignoring_case(url.substr(0, scheme.size()), scheme))
    return std::string(url);
  const auto query = url.find('?');
  if (query == std::string_view::npos) return std::string(url);
  const auto fragment = url.find('#', query);
  // In "mailto:a?attach=f&cc=b#z" the "?" is at 8 and the "#" at 22, so the fields are the 13
  // characters "attach=f&cc=b" and the result is "mailto:a?cc=b#z".
  const std::string_view fields =
      url.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos : fragment - query - 1);
  std::string kept;
  bool removed = false;
  bool first = true;
  // "<=" gives an empty last field its turn: "a=1&" has size 4, and the pass at start 4 keeps the
  // trailing "&". The next start, 5, ends the loop.
  for (std::size_t start = 0; start <= fields.size();) {
    // The minimum turns "not found" into the end of the fields for the last one.
    const auto end = std::min(fields.find('&', start), fields.size());
    const std::string_view field = fields.substr(start, end - start);
    // Without "=" the whole field is the name, so a bare "attach" is removed too.
    if (is_file_reading_field(field.substr(0, field.find('=')))) {
      removed = true;
    } else {
      // A flag is used because kept may still be empty after an empty first field, whose "&" must
      // not be lost.
      if (!first) kept += '&';
      kept += field;
      first = false;
    }
    start = end + 1;
  }
  if (!removed) return std::string(url);
  std::string out(url.substr(0, query));
  // When every field was removed the "?" goes too: "mailto:a?attach=f" becomes "mailto:a".
  if (!first) out.append("?").append(kept);
  if (fragment != std::string_view::npos) out += url.substr(fragment);
  return out;
}

std::expected<void, std::string> check_url(const TypedScope<ScopeEntry>& command, const TypedScope<ScopeEntry>& global,
                                           std::string_view url, std::optional<std::string_view> with) {
  // Tested ahead of the scope, so even an allow entry matching every address cannot admit such a
  // text.
  if (holds_control_character(url)) return std::unexpected(refusal_text("url", url, with));
  return check(&ScopeEntry::matches_url, "url", command, global, url, with);
}

std::expected<void, std::string> check_path(const TypedScope<ScopeEntry>& command, const TypedScope<ScopeEntry>& global,
                                            std::string_view path, std::optional<std::string_view> with) {
  // The refusal names the path as the call gave it, since matches_path normalises its own copy.
  return check(&ScopeEntry::matches_path, "path", command, global, path, with);
}

}  // namespace velix::opener
