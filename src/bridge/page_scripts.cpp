// Fills the embedded page scripts with per-process and per-call values, all passed as JSON arguments.
#include "bridge/page_scripts.hpp"

namespace velix::page_scripts {
namespace {

// Object and array answers longer than this go through the page's JSON parser instead of a literal.
constexpr std::size_t json_parse_threshold = 10240;

}  // namespace

std::string call(std::string_view script, std::initializer_list<std::string_view> json_args) {
  std::size_t size = script.size() + 8;
  for (auto arg : json_args) size += arg.size() + 2;
  std::string out;
  out.reserve(size);
  out.append("(").append(script).append(")(");
  bool first = true;
  for (auto arg : json_args) {
    if (!first) out.append(", ");
    first = false;
    out.append(arg);
  }
  out.append(");");
  return out;
}

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string marker() { return call(detail::marker, {}); }

std::string transport(std::string_view invoke_key, const PlatformForm& form) {
  const Json config = {{"invokeKey", invoke_key}, {"platform", form.name}};
  return call(detail::transport, {to_json_text(config)});
}

std::string metadata(std::string_view window_label, std::string_view webview_label) {
  const Json config = {{"windowLabel", window_label}, {"webviewLabel", webview_label}};
  return call(detail::metadata, {to_json_text(config)});
}

std::string core(const PlatformForm& form, std::string_view pattern) {
  const Json config = {{"platform", form.name}, {"pattern", pattern}};
  return call(detail::core, {to_json_text(config)});
}

std::string event_internals() { return call(detail::event_internals, {}); }

std::string path_values(const PlatformForm& form) {
  const Json config = {{"sep", form.path_separator}, {"delimiter", form.path_delimiter}};
  return call(detail::path_values, {to_json_text(config)});
}

std::string drag_region() { return call(detail::drag_region, {}); }

std::string api_bundle() {
  std::string out = call(detail::api_bundle, {});
  out.append("\n").append(call(detail::api_core, {}));
  out.append("\n").append(call(detail::api_event, {}));
  return out;
}

std::string answer_json(std::uint32_t callback, std::string_view json_text) {
  const std::string id = std::to_string(callback);
  const bool structured = !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
  if (structured && json_text.size() > json_parse_threshold) {
    return call(detail::answer, {id, to_json_text(Json(std::string(json_text))), "\"json-text\""});
  }
  return call(detail::answer_value, {id, json_text});
}

std::string answer_bytes(std::uint32_t callback, std::span<const std::uint8_t> bytes) {
  std::string numbers;
  numbers.reserve(bytes.size() * 4 + 2);
  numbers.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) numbers.push_back(',');
    numbers.append(std::to_string(bytes[i]));
  }
  numbers.push_back(']');
  return call(detail::answer, {std::to_string(callback), numbers, "\"bytes\""});
}

std::string answer_fetch(std::uint32_t callback, std::uint32_t data_id) {
  const Json config = {{"command", channel_data_command}, {"dataId", std::to_string(data_id)}, {"callback", callback}};
  return call(detail::answer_fetch, {to_json_text(config)});
}

std::string console_error(std::string_view message) {
  return call(detail::console_error, {to_json_text(Json(std::string(message)))});
}

std::string event_listen(std::string_view event, std::uint32_t id, const Json& target, std::uint32_t handler) {
  const Json config = {{"event", event}, {"id", id}, {"target", target}, {"handlerId", handler}};
  return call(detail::event_listen, {to_json_text(config)});
}

std::string event_unlisten(std::string_view event, std::uint32_t id, std::uint32_t handler) {
  const Json config = {{"event", event}, {"id", id}, {"handlerId", handler}};
  return call(detail::event_unlisten, {to_json_text(config)});
}

std::string event_emit(std::string_view event, const Json& payload, std::span<const std::uint32_t> ids) {
  const Json data = {{"event", event}, {"payload", payload}};
  const Json list(std::vector<std::uint32_t>(ids.begin(), ids.end()));
  return call(detail::event_emit, {to_json_text(data), to_json_text(list)});
}

}  // namespace velix::page_scripts
