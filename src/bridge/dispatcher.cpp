// Dispatching a call: key, origin class, grant check, routing; every call that reaches a handler is answered.
#include "bridge/dispatcher.hpp"

#include "bridge/names.hpp"

namespace velix {
namespace {

// A page that sends wrong keys in a loop must not fill the log.
constexpr std::size_t max_wrong_key_reports = 3;

std::string acl_refusal(std::string_view identifier) {
  return "Command " + std::string(identifier) + " not allowed by ACL";
}

}  // namespace

Dispatcher::Dispatcher(std::string invoke_key, OriginClassifier classifier, const Grants& grants, UiThread ui,
                       ErrorLine error_line, std::vector<ServiceRoute> routes, AppCommandHandler command_handler)
    : key_(std::move(invoke_key)),
      classifier_(std::move(classifier)),
      grants_(grants),
      ui_(ui),
      error_line_(std::move(error_line)),
      routes_(std::move(routes)),
      command_handler_(std::move(command_handler)) {}

bool Dispatcher::accepts_key(const Invoke& invoke) {
  if (invoke.invoke_key == key_) return true;
  auto& reports = wrong_keys_[invoke.webview_label];
  if (reports.document_id != invoke.document_id) reports = {invoke.document_id, 0};
  if (++reports.count > max_wrong_key_reports) return false;
  std::string line = "__VELIX_INVOKE_KEY__ expected the invoke key of this process but received another one";
  if (reports.count == max_wrong_key_reports) line += " (further ones from this document are not reported)";
  error_line_(line + "\n");
  return false;
}

void Dispatcher::dispatch(Invoke invoke, Responder::Sink sink) {
  // A call without this process's key is dropped without an answer.
  if (!accepts_key(invoke)) return;
  Responder responder(invoke.identifier, std::move(sink), ui_);
  // The origin class, then the grants: a call that needs a grant and has none is refused.
  const Decision& decision = decide(invoke.identifier, invoke.window_label, invoke.webview_label, invoke.page_url);
  if (refused(decision)) {
    responder.reject(acl_refusal(invoke.identifier));
    return;
  }
  invoke.origin = decision.origin;
  invoke.grant = decision.resolution.grant;
  // Routing: the handler answers exactly once (the Responder rejects if it never does). Handlers report
  // failures as values; an exception that slips out still becomes the call's rejection, never a crash.
  try {
    route(invoke, responder);
  } catch (const std::exception& error) {
    responder.reject(std::string(error.what()));
  } catch (...) {
    responder.reject("Command " + invoke.identifier + " failed");
  }
}

std::optional<std::string> Dispatcher::grant_refusal(const Invoke& head) {
  return grant_refusal(head.identifier, head.window_label, head.webview_label, head.page_url);
}

std::optional<std::string> Dispatcher::grant_refusal(std::string_view identifier, std::string_view window_label,
                                                     std::string_view webview_label, std::string_view page_url) {
  if (refused(decide(identifier, window_label, webview_label, page_url))) return acl_refusal(identifier);
  return std::nullopt;
}

bool Dispatcher::refused(const Decision& decision) {
  const Resolution& resolution = decision.resolution;
  return needs_grant(decision.identifier, decision.origin.is_remote(), resolution.app_commands) &&
         !resolution.allowed();
}

const Dispatcher::Decision& Dispatcher::decide(std::string_view identifier, std::string_view window_label,
                                               std::string_view webview_label, std::string_view page_url) {
  for (const auto& kept : decisions_) {
    if (kept && kept->identifier == identifier && kept->page_url == page_url && kept->webview_label == webview_label &&
        kept->window_label == window_label)
      return *kept;
  }
  auto& slot = decisions_[next_decision_];
  next_decision_ = (next_decision_ + 1) % decisions_.size();
  CallOrigin origin = classifier_.classify(page_url);
  Resolution resolution = grants_.resolve(identifier, window_label, webview_label, origin);
  slot = Decision{std::string(identifier), std::string(window_label), std::string(webview_label),
                  std::string(page_url),   std::move(origin),         std::move(resolution)};
  return *slot;
}

void Dispatcher::route(Invoke& invoke, Responder& responder) {
  if (!invoke.identifier.starts_with(bridge::plugin_prefix)) {
    if (!command_handler_(invoke, responder) && !responder.answered()) {
      responder.reject("Command " + invoke.identifier + " not found");
    }
    return;
  }
  const std::string_view service_name = service_name_of(invoke.identifier);
  const ServiceRoute* service = find(service_name);
  if (service == nullptr) {
    responder.reject("plugin " + std::string(service_name) + " not found");
    return;
  }
  const std::string_view command = command_name_of(invoke.identifier);
  if (!service->handle || (!service->handle(command, invoke, responder) && !responder.answered())) {
    responder.reject("Command " + std::string(command) + " not found");
  }
}

const ServiceRoute* Dispatcher::find(std::string_view name) const {
  for (const auto& route : routes_) {
    if (route.name == name) return &route;
  }
  return nullptr;
}

}  // namespace velix
