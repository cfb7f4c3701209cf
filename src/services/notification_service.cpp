// The "notification" service: the page's `Notification` prepared in the desktop's form and handed to it.
#include <optional>
#include <string>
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

/// Prepares the notification in the desktop's form and shows it. The page has its answer already, so every
/// failure here (no display, a refused notification) ends the display without a word.
void show(platform::DesktopServices& desktop, const notification::NotificationOptions& options,
          const notification::AppNames& names, const std::optional<std::string>& document_identity) {
  if (document_identity) {
    (void)desktop.show_notification(
        notification::document_form(options, names, *document_identity, desktop.system_major_version()));
    return;
  }
  const auto body_markup = desktop.notification_body_markup();
  if (!body_markup) return;
  (void)desktop.show_notification(notification::parts_form(options, names, *body_markup));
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
  // The page is answered before anything is shown: it never waits for the notification display.
  void notify(const Invoke& invoke, Responder& responder) const {
    auto options = notification::read_notify_options(invoke.payload);
    if (!options) return responder.reject(options.error());
    std::optional<std::string> document_identity;
    if (desktop_.notification_form() == platform::NotificationForm::document) {
      // A document shows under the identity of where the program runs, read before the page is answered: a path
      // the system cannot report is the one failure the page sees.
      const auto executable_dir = desktop_.executable_dir();
      if (!executable_dir) return responder.reject(executable_dir.error());
      document_identity = std::string(notification::toast_app_id(*executable_dir, names_.identifier));
    }
    responder.resolve(nullptr);
    tasks_.submit([&desktop = desktop_, names = names_, document_identity = std::move(document_identity),
                   options = std::move(*options)] { show(desktop, options, names, document_identity); });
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
