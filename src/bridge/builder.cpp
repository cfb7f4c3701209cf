// The builder's default state and its three changes: app services, built-in services, command handler.
#include "bridge/bridge_services.hpp"
#include "bridge/service.hpp"

namespace velix {

// The environment is ignored and starting cannot fail. The script and handler are copied out at
// each start, not moved, so the same service can be started again.
Service Service::fixed(std::string name, std::string start_script, ServiceHandler handle) {
  return Service{std::move(name),
                 [script = std::move(start_script),
                  handle = std::move(handle)](ServiceEnv&) -> std::expected<RunningService, std::string> {
                   return RunningService{script, handle};
                 }};
}

// The default handler declines each call, which the dispatcher turns into a "not found" rejection.
// The bridge's own two services come first in the list; register_builtin adds after them.
Builder::Builder() : command_handler_([](Invoke&, Responder&) { return false; }) {
  builtins_.push_back(event_service());
  builtins_.push_back(channel_data_service());
}

Builder& Builder::register_service(Service service) & {
  services_.push_back(std::move(service));
  return *this;
}
// Inside this overload the object is an lvalue, so the inner call picks the & overload and does
// not recurse; the move keeps a chain on a temporary going.
Builder&& Builder::register_service(Service service) && { return std::move(register_service(std::move(service))); }

Builder& Builder::register_builtin(Service service) & {
  builtins_.push_back(std::move(service));
  return *this;
}
Builder&& Builder::register_builtin(Service service) && { return std::move(register_builtin(std::move(service))); }

Builder& Builder::set_command_handler(AppCommandHandler handler) & {
  command_handler_ = nullptr;  // the old handler goes first
  command_handler_ = std::move(handler);
  return *this;
}
Builder&& Builder::set_command_handler(AppCommandHandler handler) && {
  return std::move(set_command_handler(std::move(handler)));
}

}  // namespace velix
