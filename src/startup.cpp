// The start-up steps every edition shares: builder, context thread, shell options and the fatal path.
#include "startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "context/context.hpp"
#include "greet.hpp"
#include "support/os_thread.hpp"
#include "webview/engine_settings.hpp"

namespace nubo {

namespace {

// Turns an edition's hooks into a builder, creates the context on a dedicated thread and derives
// the shell options from it. The options take the finished context, so it has to be built first. A
// failed build ends the process through die, so a caller of build_context_or_die only continues
// with a complete context.
constexpr std::string_view context_thread_name = "generated velix context creation";
constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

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

void die(std::string_view line, FatalNotice notice) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (notice != nullptr) notice(line);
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

velix::Context build_context_or_die(FatalNotice notice) {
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
    const std::string report = detail::fatal_report(context_thread_name, failure) + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
  });
  if (!started)
    die(detail::fatal_report("main", "unable to create thread with 8MiB stack: " + started.error()), notice);
  if (!context) die("the generated Velix `Context` panicked during creation", notice);
  return std::move(*context);
}

bool automation_requested() {
  // The null test comes first because a string_view must not be built from a null pointer. The
  // match is exact: "1" or "TRUE" leaves automation off.
  const char* automation = std::getenv("VELIX_WEBVIEW_AUTOMATION");
  return automation != nullptr && std::string_view(automation) == "true";
}

velix::ShellOptions shell_options(const velix::Context& context, const velix::platform::DesktopServices& desktop,
                                  velix::PlatformForm form) {
  velix::ShellOptions shell;
  const velix::WindowConfig* main_window = context.find_window(nubo::main_window_label);
  std::optional<std::filesystem::path> record_folder;
  // Stays empty when there is no main window or its record names no folder.
  if (main_window != nullptr && main_window->data_directory) record_folder = *main_window->data_directory;
  shell.data_directory =
      velix::webview::choose_data_directory(record_folder, desktop.user_data_dir(), context.identity.identifier);
  shell.automation = automation_requested();
  shell.form = std::move(form);
  return shell;
}

}  // namespace nubo
