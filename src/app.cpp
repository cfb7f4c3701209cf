// Start-up of NUBO desktop: services, command handler, app context on its own thread, then the platform's loop.
#include "app.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "bridge/shell.hpp"
#include "builtin/builtins.hpp"
#include "context/context.hpp"
#include "context/hosted_origin.hpp"
#include "greet.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "services/services.hpp"
#include "support/os_thread.hpp"
#include "webview/host_settings.hpp"

namespace nubo {

namespace detail {

constexpr std::string_view context_thread_name = "generated velix context creation";
constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;
constexpr int fatal_status = 101;

std::string host_of_origin(std::string_view origin) {
  if (const auto scheme = origin.find("://"); scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
  if (origin.starts_with('[')) {
    const auto close = origin.find(']');
    return std::string(origin.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(origin.substr(0, origin.find_first_of(":/")));
}

std::string fatal_report(std::string_view thread, std::string_view message) {
  std::string line = "thread '";
  line += thread;
  line += "' failed: ";
  line += message;
  return line;
}

// Writes one line and ends the process at once: nothing half-built is cleaned up on the way out.
[[noreturn]] void die(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(fatal_status);
}

velix::Context build_context_or_die() {
  std::optional<velix::Context> context;
  std::string failure;
  const auto started = velix::run_on_own_thread(context_thread_name, context_thread_stack, [&] {
    try {
      auto built = nubo::build_context();
      if (built) {
        context.emplace(std::move(*built));
        return;
      }
      failure = built.error();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    const std::string report = fatal_report(context_thread_name, failure) + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
  });
  if (!started) die(fatal_report("main", "unable to create thread with 8MiB stack: " + started.error()));
  if (!context) die("the generated Velix `Context` panicked during creation");
  return std::move(*context);
}

}  // namespace detail

int run() {
  // 1-4: builder, the URL-opening then the notification service, the greeting as the command handler.
  velix::Builder builder;
  velix::builtin::register_builtins(builder);
  builder.register_service(velix::services::opener_service());
  builder.register_service(velix::services::notification_service());
  builder.set_command_handler(nubo::dispatch_greeting);

  // 5: the context is one large value: it is built on its own thread with a big stack.
  velix::Context context = detail::build_context_or_die();

  // 6: the platform and its loop.
  velix::platform::gtk::GtkPlatformOptions options;
  options.application_name = context.identity.product_name;
  options.application_version = {static_cast<unsigned>(context.identity.version.major),
                                 static_cast<unsigned>(context.identity.version.minor),
                                 static_cast<unsigned>(context.identity.version.patch)};
  if (!hosted_tls_certificate_file.empty()) {
    options.tls_host = detail::host_of_origin(hosted_origin);
    options.tls_certificate_file = std::filesystem::path(hosted_tls_certificate_file);
  }
  const char* automation = std::getenv("VELIX_WEBVIEW_AUTOMATION");
  const bool automated = automation != nullptr && std::string_view(automation) == "true";
  // One process per user: a second one on the same engine profile would fight the first over its storage. A
  // WebDriver session needs the process it started, so an automated start never hands over.
  options.application_id = context.identity.identifier;
  options.instances = automated ? velix::platform::gtk::Instances::claim : velix::platform::gtk::Instances::single;
  auto platform = velix::platform::gtk::GtkPlatform::create(std::move(options));
  if (!platform)
    detail::die(detail::fatal_report("main", "error while running velix application: " + platform.error()));
  if ((*platform)->handed_over()) return 0;

  velix::ShellOptions shell;
  const velix::WindowConfig* main_window = context.find_window(nubo::main_window_label);
  std::optional<std::filesystem::path> record_folder;
  if (main_window != nullptr && main_window->data_directory) record_folder = *main_window->data_directory;
  shell.data_directory = velix::webview::choose_data_directory(record_folder, (*platform)->desktop().user_data_dir(),
                                                               context.identity.identifier);
  shell.automation = automated;

  auto status = velix::run(std::move(builder), context, **platform, shell);
  if (!status) detail::die(detail::fatal_report("main", status.error()));
  return *status;
}

}  // namespace nubo
