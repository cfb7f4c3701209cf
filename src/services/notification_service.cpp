// The "notification" service: the page's `Notification` shown through the desktop's notification server, or as a
// Windows toast.
#include <algorithm>
#include <memory>
#include <utility>

#include "bridge/page_scripts.hpp"
#include "context/context.hpp"
#include "services/desktop_notification.hpp"
#include "services/notification_options.hpp"
#include "services/services.hpp"
#include "services/toast.hpp"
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

/// Builds the toast document and shows it. As with the notification server, a failure ends the display unseen.
void show_toast(const WindowsToastCalls& calls, const notification::NotificationOptions& options,
                std::string_view product_name, std::string_view app_id) {
  const std::string document = notification::toast_document(options, product_name, calls.windows_major());
  (void)calls.show(app_id, document);
}

class NotificationHandler {
 public:
  NotificationHandler(ServiceEnv& env, std::optional<WindowsToastCalls> toasts)
      : desktop_(env.platform.desktop()),
        tasks_(env.desktop_tasks),
        names_{env.context.identity.product_name, env.context.identity.identifier},
        toasts_(std::move(toasts)) {}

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
    if (toasts_) return notify_toast(std::move(*options), responder);
    responder.resolve(nullptr);
    tasks_.submit(
        [&desktop = desktop_, names = names_, options = std::move(*options)] { show(desktop, options, names); });
  }

  // The identity comes from where the program runs, read before the page is answered: a path the system cannot
  // report is the one failure the page sees.
  void notify_toast(notification::NotificationOptions options, Responder& responder) const {
    const auto executable_dir = desktop_.executable_dir();
    if (!executable_dir) return responder.reject(executable_dir.error());
    const std::string_view app_id = notification::toast_app_id(*executable_dir, names_.identifier);
    responder.resolve(nullptr);
    tasks_.submit([calls = *toasts_, names = names_, app_id, options = std::move(options)] {
      show_toast(calls, options, names.product_name, app_id);
    });
  }

  platform::DesktopServices& desktop_;
  TaskPool& tasks_;
  notification::AppNames names_;
  std::optional<WindowsToastCalls> toasts_;
};

}  // namespace

Service notification_service(NotificationHooks hooks) {
  return Service{"notification",
                 [hooks = std::move(hooks)](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   const Json config = {{"platform", env.form.name}};
                   return RunningService{
                       page_scripts::call(page_scripts::embedded::notification, {page_scripts::to_json_text(config)}),
                       NotificationHandler(env, hooks.windows)};
                 }};
}

}  // namespace velix::services
