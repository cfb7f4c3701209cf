// The WebView2 binding's pure rules.
#include "platform/win32/webview2_rules.hpp"

#include <nlohmann/json.hpp>

#include "context/scheme_address.hpp"
#include "platform/win32/ipc_script.hpp"
#include "support/ascii.hpp"

namespace velix::platform::win32 {

namespace {

// A CR or LF would end the header's line early and turn the remainder into a line of its own.
bool header_safe(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

std::string scheme_filter(std::string_view scheme) { return scheme_base(scheme, true) + "/*"; }

std::optional<SchemeTarget> scheme_target(std::string_view engine_url, std::span<const std::string> schemes) {
  constexpr auto http_form = scheme_base_parts(true);
  constexpr std::string_view prefix = http_form.first;
  constexpr std::string_view suffix = http_form.second;
  if (engine_url.size() < prefix.size() || !ascii::equals_ignoring_case(engine_url.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  const std::string_view rest = engine_url.substr(prefix.size());
  // Only "/", "?" and "#" end the host, so a port or user information stays in it and the
  // whole-host comparison below fails.
  const std::size_t end = rest.find_first_of("/?#");
  const std::string_view host = rest.substr(0, end);
  const std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  for (std::size_t i = 0; i < schemes.size(); ++i) {
    if (!ascii::equals_ignoring_case(host, schemes[i] + std::string(suffix))) continue;
    // The handlers read "<scheme>://localhost/<path>": the path always starts with "/".
    std::string url = scheme_base(schemes[i], false);
    // The tail is empty or starts with "/", "?" or "#"; only the first "/" form already has its
    // path.
    if (!tail.starts_with('/')) url += '/';
    url += tail;
    return SchemeTarget{i, std::move(url)};
  }
  return std::nullopt;
}

std::string origin_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  // The search starts past "://", whose own slashes would otherwise end the authority at once.
  const std::size_t end = url.find_first_of("/?#", scheme_end + 3);
  return ascii::lower(url.substr(0, end));
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      return "Unknown";
  }
}

std::string response_header_text(const HttpHeaders& headers) {
  std::string text;
  for (const HttpHeader& header : headers) {
    // A colon in the name would move the point where name and value are split. Only the offending
    // header is dropped.
    if (header.name.empty() || header.name.find(':') != std::string::npos || !header_safe(header.name) ||
        !header_safe(header.value)) {
      continue;
    }
    // The separator goes before every line but the first, so the text has no trailing CRLF.
    if (!text.empty()) text += "\r\n";
    text += header.name;
    text += ": ";
    text += header.value;
  }
  return text;
}

// The view points into `headers` and is valid only while that header's value lives unchanged. An
// empty value still counts as found.
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (ascii::equals_ignoring_case(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

std::string top_frame_only(std::string_view script) {
  // A block keeps the script's `var`s and functions global; `top` cannot be redefined by the frame's own scripts,
  // which have not run yet.
  std::string out = "if (window.self === window.top) {\n";
  out += script;
  // The newline keeps a trailing `//` comment in the script from swallowing the closing brace.
  out += "\n}";
  return out;
}

std::string ipc_script(std::size_t max_text, std::string_view too_large) {
  const nlohmann::json longest = too_large.empty() ? nlohmann::json() : nlohmann::json(max_text);
  std::string script("(");
  script.append(ipc_script_source).append(")(").append(longest.dump()).append(", ");
  script.append(nlohmann::json(std::string(too_large)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  script.append(");");
  return script;
}

std::string automation_browser_arguments(std::optional<std::string_view> current) {
  const std::string_view given = current.value_or(std::string_view());
  if (given.find("--remote-debugging-port") != std::string_view::npos ||
      given.find("--remote-debugging-pipe") != std::string_view::npos)
    return std::string(given);
  std::string out(given);
  if (!out.empty() && out.back() != ' ') out += ' ';
  out += "--remote-debugging-port=" + std::to_string(automation_debugging_port);
  return out;
}

}  // namespace velix::platform::win32
