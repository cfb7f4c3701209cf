// Page services (a name, a document-start script, a command handler) and the Builder that collects them before
// the shell runs. Built-in services (event, channel data, app, path, …) and the app's services are all made the
// same way: a Service whose start() receives the shell's parts once they exist.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/platform_form.hpp"
#include "platform/platform.hpp"

namespace velix {

class ParkedAnswers;
class EventHub;
class ResourceTables;
class TaskPool;
struct Context;

/// What a service can reach while the shell runs. Every reference outlives the service's handler calls.
struct ServiceEnv {
  platform::Platform& platform;
  UiThread ui;
  TaskPool& tasks;
  /// The lane for calls into the desktop (opening, revealing, notifications): a slow or stuck desktop service
  /// waits here, never in front of `tasks`. What is still queued when the shell ends is dropped, not run.
  TaskPool& desktop_tasks;
  EventHub& events;
  ParkedAnswers& parked_answers;
  ResourceTables& resources;
  const Context& context;
  const PlatformForm& form;
};

/// Handles one call of a service: `command` is the command name part of the identifier. Returns false when the
/// service does not know the command (the bridge then rejects it); when it returns true it has answered through
/// `responder`, or moved the responder away to answer later.
using ServiceHandler = std::function<bool(std::string_view command, Invoke& invoke, Responder& responder)>;

/// Handles a call whose identifier has no "plugin:" prefix; same contract as ServiceHandler.
using AppCommandHandler = std::function<bool(Invoke& invoke, Responder& responder)>;

/// What a service gives the shell once started.
struct RunningService {
  /// Runs at the start of every document, before the page's own scripts (may be empty).
  std::string start_script;
  ServiceHandler handle;
};

/// A page service reached as "plugin:<name>|<command>".
struct Service {
  std::string name;
  /// Called once when the shell starts, in registration order; an error stops the start-up.
  std::function<std::expected<RunningService, std::string>(ServiceEnv& env)> start;

  /// A service whose script and handler need nothing from the shell.
  [[nodiscard]] static Service fixed(std::string name, std::string start_script, ServiceHandler handle);
};

/// Collects services and the app's command handler; consumed by run().
class Builder {
 public:
  /// The default state: the bridge's own services (events, channel data) on, no other services, a command
  /// handler that handles nothing.
  Builder();

  /// Appends an app service after those already registered.
  Builder& register_service(Service service) &;
  Builder&& register_service(Service service) &&;
  /// Appends a built-in service (its page script runs after the app services' scripts).
  Builder& register_builtin(Service service) &;
  Builder&& register_builtin(Service service) &&;
  /// Replaces the command handler (the old one is destroyed first).
  Builder& set_command_handler(AppCommandHandler handler) &;
  Builder&& set_command_handler(AppCommandHandler handler) &&;

  [[nodiscard]] const std::vector<Service>& services() const { return services_; }
  [[nodiscard]] const std::vector<Service>& builtins() const { return builtins_; }

  /// Takes the parts out (the shell owns them afterwards).
  [[nodiscard]] std::vector<Service> take_services() { return std::move(services_); }
  [[nodiscard]] std::vector<Service> take_builtins() { return std::move(builtins_); }
  [[nodiscard]] AppCommandHandler take_command_handler() { return std::move(command_handler_); }

 private:
  std::vector<Service> services_;
  std::vector<Service> builtins_;
  AppCommandHandler command_handler_;
};

}  // namespace velix
