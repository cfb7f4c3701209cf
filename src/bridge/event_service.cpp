// The built-in "event" service: forwards its commands to the shell's EventHub.
#include "bridge/event_service.hpp"

#include <memory>

#include "bridge/events.hpp"
#include "bridge/page_scripts.hpp"

namespace velix::detail {

Service event_service() {
  // The hub belongs to the shell and exists only once the shell sets the service up.
  auto hub = std::make_shared<EventHub*>(nullptr);
  Service service;
  service.name = "event";
  service.start_script = page_scripts::event_internals();
  service.setup = [hub](ServiceEnv& env) -> std::expected<void, std::string> {
    *hub = &env.events;
    return {};
  };
  service.handle = [hub](std::string_view command, Invoke& invoke, Responder& responder) {
    return *hub != nullptr && (*hub)->handle(command, invoke, responder);
  };
  return service;
}

}  // namespace velix::detail
