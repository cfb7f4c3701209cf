// The start-up steps every edition shares: builder, context thread, shell options and the fatal path.
#include "startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "context/context.hpp"
#include "greet.hpp"
#include "webview/host_settings.hpp"

namespace nubo {

namespace {

constexpr std::string_view context_thread_name = "generated velix context creation";
constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// What the context thread hands back to the first thread.
struct ContextJob {
  std::optional<velix::Context> context;
};

void* build_context_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // Linux keeps 15 bytes of a thread name; the full name is in the report below.
  const std::string short_name(context_thread_name.substr(0, 15));
  pthread_setname_np(pthread_self(), short_name.c_str());
  std::string failure;
  try {
    auto built = nubo::build_context();
    if (built) {
      job->context.emplace(std::move(*built));
      return nullptr;
    }
    failure = built.error();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  const std::string report = detail::fatal_report(context_thread_name, failure) + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  return nullptr;
}

}  // namespace

namespace detail {

std::string fatal_report(std::string_view thread, std::string_view message) {
  std::string line = "thread '";
  line += thread;
  line += "' failed: ";
  line += message;
  return line;
}

}  // namespace detail

void die(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(fatal_status);
}

velix::Builder make_builder(EditionHooks hooks) {
  velix::Builder builder;
  velix::builtin::register_builtins(builder, std::move(hooks.builtins));
  builder.register_service(velix::services::opener_service(std::move(hooks.opener)));
  builder.register_service(velix::services::notification_service());
  builder.set_command_handler(nubo::dispatch_greeting);
  return builder;
}

velix::Context build_context_or_die() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (const int error = pthread_attr_setstacksize(&attributes, context_thread_stack); error != 0)
    die(detail::fatal_report("main", "unable to create thread with 8MiB stack: " + std::string(std::strerror(error)) +
                                         " (os error " + std::to_string(error) + ")"));
  ContextJob job;
  pthread_t thread{};
  const int error = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    die(detail::fatal_report("main", "unable to create thread with 8MiB stack: " + std::string(std::strerror(error)) +
                                         " (os error " + std::to_string(error) + ")"));
  pthread_join(thread, nullptr);
  if (!job.context) die("the generated Velix `Context` panicked during creation");
  return std::move(*job.context);
}

bool automation_requested() {
  const char* automation = std::getenv("VELIX_WEBVIEW_AUTOMATION");
  return automation != nullptr && std::string_view(automation) == "true";
}

velix::ShellOptions shell_options(const velix::Context& context, const velix::platform::DesktopServices& desktop,
                                  velix::PlatformForm form) {
  velix::ShellOptions shell;
  const velix::WindowConfig* main_window = context.find_window(nubo::main_window_label);
  std::optional<std::filesystem::path> record_folder;
  if (main_window != nullptr && main_window->data_directory) record_folder = *main_window->data_directory;
  shell.data_directory =
      velix::webview::choose_data_directory(record_folder, desktop.user_data_dir(), context.identity.identifier);
  shell.automation = automation_requested();
  shell.form = std::move(form);
  return shell;
}

}  // namespace nubo
