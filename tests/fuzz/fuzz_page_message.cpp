// Fuzz target: the message channel's reader (the JSON text a page posts). A message it accepts, written back as
// JSON from the fields it read, must read again to the same call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/transport.hpp"
#include "support/json_args.hpp"

namespace {

using velix::Json;

std::string rewrite(const velix::transport::PageMessage& message) {
  const auto& invoke = message.invoke;
  Json headers = Json::object();
  for (const auto& header : invoke.headers) headers[header.name] = header.value;
  Json text{{"cmd", invoke.identifier},
            {"callback", invoke.callback},
            {"error", invoke.error},
            {"__VELIX_INVOKE_KEY__", invoke.invoke_key},
            {"payload", velix::plain_json(std::get<Json>(invoke.payload))},
            {"options", {{"customProtocolIpcBlocked", message.custom_protocol_blocked}, {"headers", headers}}}};
  return text.dump();
}

bool same(const velix::transport::PageMessage& a, const velix::transport::PageMessage& b) {
  const auto& x = a.invoke;
  const auto& y = b.invoke;
  if (x.identifier != y.identifier || x.callback != y.callback || x.error != y.error || x.invoke_key != y.invoke_key ||
      a.custom_protocol_blocked != b.custom_protocol_blocked) {
    return false;
  }
  if (velix::plain_json(std::get<Json>(x.payload)) != velix::plain_json(std::get<Json>(y.payload))) return false;
  // A header name given twice keeps its last value once written as a JSON object.
  Json hx = Json::object(), hy = Json::object();
  for (const auto& header : x.headers) hx[header.name] = header.value;
  for (const auto& header : y.headers) hy[header.name] = header.value;
  return hx == hy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = velix::transport::read_page_message(text);
  if (!message) return 0;
  const auto again = velix::transport::read_page_message(rewrite(*message));
  if (!again || !same(*message, *again)) __builtin_trap();
  return 0;
}
