// The start-up steps every edition shares: the builder with the app's services, the context on its own thread,
// the shell options, and the fatal path.
#pragma once

#include <string>
#include <string_view>

#include "bridge/shell.hpp"
#include "builtin/builtins.hpp"
#include "services/services.hpp"

namespace velix {
struct Context;
}

namespace nubo {

/// Exit status of a start-up failure.
inline constexpr int fatal_status = 101;

/// What a platform edition hands to the services it registers.
struct EditionHooks {
  velix::builtin::BuiltinHooks builtins{};
  velix::services::OpenerHooks opener{};
};

/// The builder with the built-in services, the URL-opening then the notification service, and the
/// greeting as the command handler.
[[nodiscard]] velix::Builder make_builder(EditionHooks hooks = {});

/// Shows a fatal line to a user who has no stderr to read (a dialog); called after the line was written.
using FatalNotice = void (*)(std::string_view line);

/// The context, built on its own thread with an 8 MiB stack; a failure does not return (see die()).
[[nodiscard]] velix::Context build_context_or_die(FatalNotice notice = nullptr);

/// The shell options of this process: the web view's data folder from the window record or the user's data
/// folder, automation from VELIX_WEBVIEW_AUTOMATION, and the platform form.
[[nodiscard]] velix::ShellOptions shell_options(const velix::Context& context,
                                                const velix::platform::DesktopServices& desktop,
                                                velix::PlatformForm form);

/// Whether VELIX_WEBVIEW_AUTOMATION is "true".
[[nodiscard]] bool automation_requested();

/// Writes one line to stderr, shows it through `notice` when there is one, and ends the process at once with
/// fatal_status: nothing half-built is cleaned up.
[[noreturn]] void die(std::string_view line, FatalNotice notice = nullptr);

namespace detail {

/// One fatal-error report line (without the line break), naming the thread it comes from.
[[nodiscard]] std::string fatal_report(std::string_view thread, std::string_view message);

}  // namespace detail

}  // namespace nubo
