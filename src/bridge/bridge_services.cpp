// The bridge's own services, made the way every service is: start() takes what it needs from the shell.
#include "bridge/bridge_services.hpp"

#include <charconv>

#include "bridge/events.hpp"
#include "bridge/names.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/parked_answers.hpp"

namespace velix {
namespace {

// Returns false only for a command other than "fetch", which the dispatcher then rejects as not
// found. Each other path answers the call, by rejection or with the data, and returns true.
bool fetch_channel_data(ParkedAnswers& parked, platform::Platform& platform, std::string_view command, Invoke& invoke,
                        Responder& responder) {
  if (command != "fetch") return false;
  const std::string* header = invoke.header(bridge::channel_id_header);
  if (header == nullptr) {
    responder.reject("missing " + std::string(bridge::channel_id_header) + " header");
    return true;
  }
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), id);
  // The whole value must be one number that fits 32 bits: "12" passes, while "12x" leaves a rest,
  // "-1" has no digits to read for an unsigned type and "4294967296" is out of range.
  if (header->empty() || error != std::errc() || end != header->data() + header->size()) {
    responder.reject(std::string(bridge::channel_id_header) + " header value must be a numeric string");
    return true;
  }
  // The document id is the one the web view has now, and with the label it forms the same pair
  // that deliver parks under. A web view that no longer exists ends in the same rejection as an
  // unknown id.
  const platform::WebView* webview = platform.find_webview(invoke.webview_label);
  auto data = webview == nullptr ? std::nullopt : parked.take(invoke.webview_label, webview->document_id(), id);
  if (!data) {
    responder.reject("channel data " + *header + " not found");
    return true;
  }
  responder.respond(InvokeResult(std::move(*data)));
  return true;
}

}  // namespace

Service event_service() {
  return Service{"event", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   return RunningService{
                       page_scripts::event_internals(),
                       [&events = env.events](std::string_view command, Invoke& invoke, Responder& responder) {
                         // The handler holds a reference to the hub, not a copy, so the hub must
                         // outlive the running service. The result of handle is passed on
                         // unchanged, so an unknown event command is rejected by the dispatcher.
                         return events.handle(command, invoke, responder);
                       }};
                 }};
}

Service channel_data_service() {
  return Service{std::string(bridge::channel_service),
                 [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   // The empty first member means this service adds no start-up script to the
                   // page.
                   return RunningService{{},
                                         [&parked = env.parked_answers, &platform = env.platform](
                                             std::string_view command, Invoke& invoke, Responder& responder) {
                                           return fetch_channel_data(parked, platform, command, invoke, responder);
                                         }};
                 }};
}

}  // namespace velix
