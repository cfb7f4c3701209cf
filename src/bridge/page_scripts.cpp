// Fills the embedded page scripts with per-process and per-call values, all passed as JSON arguments.
#include "bridge/page_scripts.hpp"

#include "bridge/names.hpp"
#include "bridge/transport.hpp"

namespace velix::page_scripts {
namespace {

// Where the page scripts build scheme addresses: prefix + scheme name + suffix.
Json scheme_address_parts(const PlatformForm& form) {
  const auto [prefix, suffix] = form.scheme_address_parts();
  return Json::array({prefix, suffix});
}

}  // namespace

// Wraps the function expression in parentheses and calls it at once: script f with arguments 1 and
// "a" becomes (f)(1, "a"); and an empty list gives (f)();. Arguments are pasted in unchanged, so
// each must already be JSON text, as to_json_text writes it.
std::string call(std::string_view script, std::initializer_list<std::string_view> json_args) {
  // One allocation is enough: the fixed punctuation takes 5 of the 8 extra characters, and each
  // argument adds at most a two-character separator.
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

// The -1 keeps the text on one line and false leaves non-ASCII characters as UTF-8; the replace
// handler writes U+FFFD where the default one would throw.
std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string marker() { return call(embedded::marker, {}); }

// The size limit, refusal text and body-lost marker come from the host's own constants, so both
// sides change together. The returned text contains the invoke key.
std::string transport(std::string_view invoke_key, const PlatformForm& form) {
  const Json config = {{"invokeKey", invoke_key},
                       {"platform", form.name},
                       {"schemeAddress", scheme_address_parts(form)},
                       {"ipcScheme", bridge::ipc_scheme},
                       {"callEvent", bridge::call_event},
                       {"maxMessage", bridge::max_call_body},
                       {"tooLarge", transport::body_too_large_text()},
                       {"bodyLost", bridge::body_lost_response}};
  // The argument list only views the temporary JSON string, which lives until this statement ends;
  // by then call has copied it into its result.
  return call(embedded::transport, {to_json_text(config)});
}

// Takes callEvent from the same constant as transport, because the two scripts meet through that
// one DOM event.
std::string message_sender(std::string_view invoke_key) {
  const Json config = {{"invokeKey", invoke_key}, {"callEvent", bridge::call_event}};
  return call(embedded::message_sender, {to_json_text(config)});
}

std::string metadata(std::string_view window_label, std::string_view webview_label) {
  const Json config = {{"windowLabel", window_label}, {"webviewLabel", webview_label}};
  return call(embedded::metadata, {to_json_text(config)});
}

std::string core(const PlatformForm& form, std::string_view pattern) {
  const Json config = {{"platform", form.name}, {"schemeAddress", scheme_address_parts(form)}, {"pattern", pattern}};
  return call(embedded::core, {to_json_text(config)});
}

std::string event_internals() { return call(embedded::event_internals, {}); }

// The Windows separator is a backslash, which the JSON writer escapes, so the script still reads a
// single character.
std::string path_values(const PlatformForm& form) {
  const Json config = {{"sep", form.path_separator}, {"delimiter", form.path_delimiter}};
  return call(embedded::path_values, {to_json_text(config)});
}

std::string drag_region() { return call(embedded::drag_region, {}); }

// Builds its text without call because the module count comes from the embedded table and each
// module goes on its own line. Two modules give (bundle)( then m1, and m2, on separate lines, then
// ); where JavaScript accepts the trailing comma.
std::string api_bundle() {
  // api_bundle.js called with each module's function expression; page_scripts/library.mjs builds the same text.
  std::size_t size = embedded::api_bundle.size() + 8;
  for (const auto module : embedded::library_modules) size += module.size() + 2;
  std::string out;
  out.reserve(size);
  out.append("(").append(embedded::api_bundle).append(")(");
  for (const auto module : embedded::library_modules) out.append("\n").append(module).append(",");
  out.append("\n);");
  return out;
}

// As a JSON string, a message with quotes or line breaks stays one argument and cannot end the
// statement early.
std::string console_error(std::string_view message) {
  return call(embedded::console_error, {to_json_text(Json(std::string(message)))});
}

std::string event_listen(std::string_view event, std::uint32_t id, const Json& target, std::uint32_t handler) {
  const Json config = {{"event", event}, {"id", id}, {"target", target}, {"handlerId", handler}};
  return call(embedded::event_listen, {to_json_text(config)});
}

std::string event_unlisten(std::string_view event, std::uint32_t id, std::uint32_t handler) {
  const Json config = {{"event", event}, {"id", id}, {"handlerId", handler}};
  return call(embedded::event_unlisten, {to_json_text(config)});
}

// Passes two arguments, the event data and the listener ids: ids 3 and 7 arrive as [3,7], and an
// empty span as [].
std::string event_emit(std::string_view event, const Json& payload, std::span<const std::uint32_t> ids) {
  const Json data = {{"event", event}, {"payload", payload}};
  const Json list(std::vector<std::uint32_t>(ids.begin(), ids.end()));
  return call(embedded::event_emit, {to_json_text(data), to_json_text(list)});
}

}  // namespace velix::page_scripts
