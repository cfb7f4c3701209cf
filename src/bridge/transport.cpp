// Host ends of the custom-scheme and message-channel transports: header order, body by content type, texts.
#include "bridge/transport.hpp"

#include <algorithm>
#include <charconv>

#include "bridge/names.hpp"
#include "bridge/page_scripts.hpp"
#include "support/ascii.hpp"
#include "support/json_args.hpp"
#include "url/percent_encoding.hpp"

namespace velix::transport {
namespace {

// Essences that read_scheme_request compares with, so they stay in lower case like the text
// media_type_essence returns.
constexpr std::string_view json_type = "application/json";
constexpr std::string_view bytes_type = "application/octet-stream";

// Both headers go on each answer built here, refusals included. Without the expose header, a page
// on another origin gets the body but its script can't read the response header that tells ok from
// error.
void add_cors(platform::HttpHeaders& headers) {
  headers.push_back({"access-control-allow-origin", "*"});
  headers.push_back({"access-control-expose-headers", std::string(bridge::response_header)});
}

// RFC 9110 token characters, the only ones a header name or a media type part may hold.
bool is_token_char(unsigned char c) {
  if (ascii::is_alnum(static_cast<char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The empty check is needed because all_of is true for an empty range; "text/" would otherwise
// pass with no subtype.
bool is_token(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// A header value the page may read as text: visible ASCII, blanks and tabs.
bool is_text_value(std::string_view value) {
  // Bytes from 0x80 up, and so any non-ASCII UTF-8, fail, as do DEL and the line breaks. An empty
  // value passes, so a caller that needs content has to check for it.
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u < 0x7F);
  });
}

// The first match wins when a name is repeated. The pointer refers into `headers` and is good only
// while that list is neither changed nor moved from.
const platform::HttpHeader* find_header(const platform::HttpHeaders& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (ascii::equals_ignoring_case(header.name, name)) return &header;
  }
  return nullptr;
}

// Takes plain decimal digits only: "42" gives 42 and "007" gives 7, while "", "+5", "-1" and " 5"
// give nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty() || !std::all_of(text.begin(), text.end(), ascii::is_digit)) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Catches overflow, which the digit check lets through: 4294967295 is read, 4294967296 comes
  // back as out of range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The media type's essence ("type/subtype", lower case), or nullopt when the text is not a media type.
std::optional<std::string> media_type_essence(std::string_view text) {
  // For " Application/JSON; charset=utf-8" the essence is "Application/JSON", the one parameter is
  // checked and dropped, and the result is "application/json".
  const std::string_view trimmed = trim(text);
  const auto semicolon = trimmed.find(';');
  const std::string_view essence = trim(trimmed.substr(0, semicolon));
  const auto slash = essence.find('/');
  // A second slash is refused here too, since "/" is not a token character: "a/b/c" leaves "b/c"
  // as the subtype.
  if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1))) {
    return std::nullopt;
  }
  // Parameters only decide whether the text is well formed; their names and values don't reach the
  // caller.
  if (semicolon != std::string_view::npos) {
    // Parameters: name=value or name="quoted", separated by ";".
    std::string_view rest = trimmed.substr(semicolon + 1);
    while (!trim(rest).empty()) {
      // A semicolon at the very end is accepted because the loop stops on a blank rest, but an
      // empty parameter between two semicolons has no "=" and is refused.
      const auto next = rest.find(';');
      const std::string_view parameter = trim(rest.substr(0, next));
      const auto equals = parameter.find('=');
      if (equals == std::string_view::npos || !is_token(parameter.substr(0, equals))) return std::nullopt;
      const std::string_view value = parameter.substr(equals + 1);
      // The size test keeps a lone quote character from counting as both the opening and the
      // closing one.
      const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
      if (!quoted && !is_token(value)) return std::nullopt;
      if (next == std::string_view::npos) break;
      rest = rest.substr(next + 1);
    }
  }
  return ascii::lower(essence);
}

// Reads one required header as text: refused when it is missing ("missing <name> header") or not text.
std::expected<std::string, std::string> read_text_header(const platform::HttpHeaders& headers, std::string_view name,
                                                         std::string_view not_text) {
  // The two failures have separate texts: a missing header is named by its `name`, while a value
  // that isn't text gets the caller's wording.
  const auto* header = find_header(headers, name);
  if (header == nullptr) return std::unexpected("missing " + std::string(name) + " header");
  if (!is_text_value(header->value)) return std::unexpected(std::string(not_text));
  return header->value;
}

// A JSON string of plain text at the front of `text`: printable ASCII without quotes or escapes. Moves `text` past
// it; nullopt for anything else (an escape, a control or non-ASCII byte), which the whole parse then judges.
std::optional<std::string_view> take_plain_string(std::string_view& text) {
  if (!text.starts_with('"')) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      const std::string_view value = text.substr(1, i - 1);
      text.remove_prefix(i + 1);
      return value;
    }
    if (c == '\\' || c < 0x20 || c >= 0x7F) return std::nullopt;
  }
  return std::nullopt;
}

// A JSON number that is an unsigned 32-bit integer as JSON writes one (no sign, fraction, exponent or leading zero).
std::optional<std::uint32_t> take_u32(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && ascii::is_digit(text[digits])) ++digits;
  if (digits == 0 || (digits > 1 && text.front() == '0')) return std::nullopt;
  const auto value = parse_u32(text.substr(0, digits));
  if (value) text.remove_prefix(digits);
  return value;
}

bool take(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

}  // namespace

std::optional<MessageHead> read_message_head(std::string_view text) {
  if (!take(text, R"({"__VELIX_INVOKE_KEY__":)")) return std::nullopt;
  const auto key = take_plain_string(text);
  if (!key) return std::nullopt;
  MessageHead head{*key, std::nullopt};
  if (!take(text, R"(,"cmd":)")) return head;
  const auto identifier = take_plain_string(text);
  if (!identifier || !take(text, R"(,"callback":)")) return head;
  const auto callback = take_u32(text);
  if (!callback || !take(text, R"(,"error":)")) return head;
  const auto error = take_u32(text);
  // The number must end there: "1e3" or "1.5" is not the id it starts with.
  if (!error || !(text.starts_with(',') || text.starts_with('}'))) return head;
  head.call = MessageHead::Call{*identifier, *callback, *error};
  return head;
}

std::string identifier_from_url(std::string_view url) {
  // The path starts at the first "/" after the authority and ends at "?" or "#".
  std::string_view rest = url;
  // A text without "://" is taken as a path already, so the authority is skipped only when there
  // is one.
  if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    const auto path_start = rest.find('/');
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  // Only one slash goes; a path of "//a" gives "/a".
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return utf8_decode_lossy(percent_decode(rest));
}

platform::SchemeResponse plain_text(int status, std::string_view text) {
  platform::SchemeResponse response;
  response.status = status;
  add_cors(response.headers);
  response.headers.push_back({"content-type", "text/plain"});
  response.body.assign(text.begin(), text.end());
  return response;
}

// Sets neither status nor body, so SchemeResponse's defaults go out. The calls carry headers of
// their own, such as the invoke key, which a browser sends across origins only after an answer
// that allows them.
platform::SchemeResponse preflight() {
  platform::SchemeResponse response;
  add_cors(response.headers);
  response.headers.push_back({"access-control-allow-headers", "*"});
  return response;
}

platform::SchemeResponse scheme_answer(InvokeResult result) {
  platform::SchemeResponse response;
  add_cors(response.headers);
  if (!result) {
    const std::string text = page_scripts::to_json_text(result.error());
    response.headers.push_back({"content-type", std::string(json_type)});
    response.headers.push_back({std::string(bridge::response_header), "error"});
    response.body.assign(text.begin(), text.end());
    return response;
  }
  if (!std::holds_alternative<Json>(*result)) {
    response.headers.push_back({"content-type", std::string(bytes_type)});
    response.headers.push_back({std::string(bridge::response_header), "ok"});
    if (auto* bytes = std::get_if<Bytes>(&*result)) {
      response.body = std::move(*bytes);
    } else if (auto& shared = std::get<SharedBytes>(*result)) {
      response.body = platform::ResponseBody(std::move(shared));  // the owner's bytes, not a copy
    }
    return response;
  }
  const std::string text = page_scripts::to_json_text(std::get<Json>(*result));
  response.headers.push_back({"content-type", std::string(json_type)});
  response.headers.push_back({std::string(bridge::response_header), "ok"});
  response.body.assign(text.begin(), text.end());
  return response;
}

std::expected<SchemeHead, std::string> read_scheme_head(const platform::SchemeRequest& request, KnownUrls& known_urls) {
  SchemeHead head;
  Invoke& invoke = head.invoke;
  invoke.identifier = identifier_from_url(request.url);
  const auto& headers = request.headers;

  auto key = read_text_header(headers, bridge::invoke_key_header, "Velix invoke key header value must be a string");
  if (!key) return std::unexpected(key.error());
  invoke.invoke_key = std::move(*key);

  auto origin = read_text_header(headers, "Origin", "Origin header value must be a string");
  if (!origin) return std::unexpected(origin.error());
  if (!known_urls.parses(*origin)) return std::unexpected(std::string("Origin header is not a valid URL"));
  invoke.page_url = std::move(*origin);

  auto callback = read_text_header(headers, bridge::callback_header, "Velix callback header value must be a string");
  if (!callback) return std::unexpected(callback.error());
  const auto callback_id = parse_u32(*callback);
  if (!callback_id) return std::unexpected(std::string("Velix callback header value must be a numeric string"));
  invoke.callback = *callback_id;

  auto error = read_text_header(headers, bridge::error_header, "Velix error header value must be a string");
  if (!error) return std::unexpected(error.error());
  const auto error_id = parse_u32(*error);
  if (!error_id) return std::unexpected(std::string("Velix error header value must be a numeric string"));
  invoke.error = *error_id;

  head.content_type = bytes_type;
  head.essence = bytes_type;
  if (const auto* header = find_header(headers, "Content-Type")) {
    auto parsed = is_text_value(header->value) ? media_type_essence(header->value) : std::nullopt;
    if (!parsed) return std::unexpected(std::string("unknown content type"));
    head.content_type = std::string(trim(header->value));
    head.essence = std::move(*parsed);
  }
  return head;
}

bool KnownUrls::parses(std::string_view text) {
  for (const auto& known : known_) {
    if (known && *known == text) return true;
  }
  if (!url::parse(text)) return false;
  known_[next_] = std::string(text);
  next_ = (next_ + 1) % known_.size();
  return true;
}

std::expected<Invoke, std::string> read_scheme_request(platform::SchemeRequest&& request) {
  KnownUrls known_urls;
  auto head = read_scheme_head(request, known_urls);
  if (!head) return std::unexpected(std::move(head.error()));
  return read_scheme_body(std::move(*head), std::move(request));
}

std::expected<Invoke, std::string> read_scheme_body(SchemeHead head, platform::SchemeRequest&& request) {
  Invoke& invoke = head.invoke;
  const std::string& content_type = head.content_type;
  const std::string& essence = head.essence;

  if (request.body_too_large) return std::unexpected(body_too_large_text());
  if (request.body_error) return std::unexpected("failed to read the request body: " + *request.body_error);

  if (essence == bytes_type) {
    invoke.payload = std::move(request.body);
  } else if (essence == json_type) {
    if (request.body.empty()) return std::unexpected(std::string(body_lost_text));
    const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    auto json = parse_json_payload(text);
    if (!json) return std::unexpected(std::move(json.error()));
    invoke.payload = std::move(*json);
  } else {
    return std::unexpected("content type " + content_type + " is not implemented");
  }
  invoke.headers = std::move(request.headers);
  return std::move(invoke);
}

bool body_lost(const SchemeHead& head, const platform::SchemeRequest& request) {
  return head.essence == json_type && request.body.empty() && !request.body_too_large && !request.body_error;
}

bool long_json_body(const SchemeHead& head, const platform::SchemeRequest& request) {
  return head.essence == json_type && !request.body_too_large && !request.body_error &&
         request.body.size() > bridge::max_text_parsed_on_ui_thread;
}

platform::SchemeResponse body_lost_answer() {
  constexpr int status_unprocessable = 422;
  platform::SchemeResponse response = plain_text(status_unprocessable, body_lost_text);
  response.headers.push_back({std::string(bridge::response_header), std::string(bridge::body_lost_response)});
  return response;
}

std::string body_too_large_text() {
  return "request body exceeds the limit of " + std::to_string(bridge::max_call_body) + " bytes";
}

std::expected<PageMessage, std::string> read_page_message(std::string_view text) {
  // Measured on the whole message, not just its payload, and before parsing, so an oversized text
  // costs no parse. A message of exactly the limit passes.
  if (text.size() > bridge::max_call_body) return std::unexpected(body_too_large_text());
  auto parsed = parse_json_payload(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto fields = StructFields::open(*parsed, "Message");
  if (!fields) return std::unexpected(std::move(fields.error()));

  PageMessage message;
  Invoke& invoke = message.invoke;
  // Fields are read one at a time and the first bad one ends the call, so this order decides the
  // reported error.
  auto cmd = fields->required<std::string>("cmd");
  if (!cmd) return std::unexpected(std::move(cmd.error()));
  invoke.identifier = std::move(*cmd);
  auto callback = fields->required<std::uint32_t>("callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  invoke.callback = *callback;
  auto error = fields->required<std::uint32_t>("error");
  if (!error) return std::unexpected(std::move(error.error()));
  invoke.error = *error;
  auto key = fields->required<std::string>("__VELIX_INVOKE_KEY__");
  if (!key) return std::unexpected(std::move(key.error()));
  invoke.invoke_key = std::move(*key);

  const Json& object = fields->object();
  const auto payload = object.find("payload");
  // Only absence is refused. The payload may be any JSON value, so an explicit null goes through
  // as the payload.
  if (payload == object.end()) return std::unexpected(missing_field("payload"));
  invoke.payload = member_value(*payload);

  // Missing and null options mean the same: no headers, and the protocol not marked as blocked.
  if (const auto options = object.find("options"); options != object.end() && !member_value(*options).is_null()) {
    auto option_fields = StructFields::open(member_value(*options), "Options");
    if (!option_fields) return std::unexpected(std::move(option_fields.error()));
    auto blocked = option_fields->or_default<bool>("customProtocolIpcBlocked", false);
    if (!blocked) return std::unexpected(std::move(blocked.error()));
    message.custom_protocol_blocked = *blocked;
    const Json& options_object = option_fields->object();
    if (const auto headers = options_object.find("headers"); headers != options_object.end()) {
      const Json& map = member_value(*headers);
      // Null counts as no headers; a list, text or number refuses the whole message, unlike a
      // single bad entry below.
      if (!map.is_null() && !map.is_object()) return std::unexpected(invalid_type(map, "a map"));
      if (map.is_object()) {
        for (const auto& [name, value] : map.items()) {
          const Json& text_value = member_value(value);
          // Header text only: anything else is dropped, not refused.
          if (!text_value.is_string() || !is_token(name)) continue;
          const auto& text = text_value.get_ref<const std::string&>();
          if (!is_text_value(text)) continue;
          invoke.headers.push_back({name, text});
        }
      }
    }
  }
  return message;
}

}  // namespace velix::transport
