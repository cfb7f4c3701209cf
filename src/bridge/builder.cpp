// The builder's default state and its three changes: app services, built-in services, command handler.
#include "bridge/service.hpp"

#include "bridge/event_service.hpp"

namespace velix {

Builder::Builder() : command_handler_([](Invoke&, Responder&) { return false; }) {
  builtins_.push_back(detail::event_service());
}

Builder& Builder::register_service(Service service) & {
  services_.push_back(std::move(service));
  return *this;
}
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
