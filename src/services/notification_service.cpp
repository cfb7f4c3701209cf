// The "notification" service: the page's `Notification` shown through the desktop's notification server.
#include <algorithm>
#include <memory>
#include <utility>

#include "bridge/page_scripts.hpp"
#include "context/context.hpp"
#include "services/desktop_notification.hpp"
#include "services/notification_options.hpp"
#include "services/services.hpp"
#include "support/task_pool.hpp"

namespace velix::services {
namespace {

constexpr std::string_view body_markup_capability = "body-markup";

/// Asks the server how it reads a body, then shows the notification. The page has its answer already, so
/// every failure here (no server, a refused call) ends the display without a word.
void show(platform::DesktopServices& desktop, const notification::NotificationOptions& options,
          const notification::AppNames& names) {
  const auto capabilities = desktop.notification_capabilities();
  if (!capabilities) return;
  const bool body_markup = std::ranges::find(*capabilities, body_markup_capability) != capabilities->end();
  (void)desktop.notify(notification::notify_call(options, names, body_markup));
}

class NotificationHandler {
 public:
  explicit NotificationHandler(ServiceEnv& env)
      : desktop_(env.platform.desktop()),
        tasks_(env.desktop_tasks),
        names_{env.context.identity.product_name, env.context.identity.identifier} {}

  bool operator()(std::string_view command, Invoke& invoke, Responder& responder) const {
    const auto known = notification::command_of(command);
    if (!known) return false;
    switch (*known) {
      case notification::Command::is_permission_granted:
        responder.resolve(true);
        break;
      case notification::Command::request_permission:
        responder.resolve("granted");
        break;
      case notification::Command::notify:
        notify(invoke, responder);
        break;
    }
    return true;
  }

 private:
  // The page is answered before anything is shown: it never waits for the notification server.
  void notify(const Invoke& invoke, Responder& responder) const {
    auto options = notification::read_notify_options(invoke.payload);
    if (!options) return responder.reject(options.error());
    responder.resolve(nullptr);
    tasks_.submit(
        [&desktop = desktop_, names = names_, options = std::move(*options)] { show(desktop, options, names); });
  }

  platform::DesktopServices& desktop_;
  TaskPool& tasks_;
  notification::AppNames names_;
};

}  // namespace

Service notification_service() {
  return Service{"notification", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   const Json config = {{"platform", env.form.name}};
                   return RunningService{
                       page_scripts::call(page_scripts::embedded::notification, {page_scripts::to_json_text(config)}),
                       NotificationHandler(env)};
                 }};
}

}  // namespace velix::services
