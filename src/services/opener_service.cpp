// The "opener" service: link clicks, addresses and files handed to the desktop, and files shown in their folder.
#include <algorithm>
#include <memory>
#include <utility>

#include "bridge/page_scripts.hpp"
#include "context/context.hpp"
#include "services/opener_args.hpp"
#include "services/opener_plans.hpp"
#include "services/opener_scope.hpp"
#include "services/services.hpp"
#include "support/task_pool.hpp"

namespace velix::services {
namespace {

namespace xdg = opener::freedesktop;
namespace win = opener::windows;
using Outcome = std::expected<void, std::string>;

/// The scope a call runs under: the command scope its grant records name, and the service's global scope.
struct EffectiveScope {
  TypedScope<opener::ScopeEntry> command;
  TypedScope<opener::ScopeEntry> global;
};

[[nodiscard]] std::expected<EffectiveScope, std::string> effective_scope(const Grants& grants, const Invoke& invoke) {
  std::span<const GrantRecord* const> records;
  if (invoke.grant) records = *invoke.grant;
  auto command = grants.command_scope<opener::ScopeEntry>(records);
  if (!command) return std::unexpected(std::move(command.error()));
  auto global = grants.global_scope<opener::ScopeEntry>(opener::service_name);
  if (!global) return std::unexpected(std::move(global.error()));
  return EffectiveScope{std::move(*command), std::move(*global)};
}

/// Carries out the open step. A folder is offered to the file manager first; when it does not answer, the
/// folder's default handler takes it, as any other target.
[[nodiscard]] Outcome run_open(const xdg::OpenPlan& plan, platform::DesktopServices& desktop) {
  if (const auto* program = std::get_if<xdg::RunProgram>(&plan)) {
    return desktop.launch(program->program, program->arguments);
  }
  const auto& target = std::get<xdg::OpenDefault>(plan);
  if (target.folder && desktop.show_folder(*target.folder)) return {};
  return desktop.open_uri(target.uri);
}

/// The open step for an address or a path, on a task thread. A path is made absolute against the process's
/// current folder, which is only asked for then.
[[nodiscard]] Outcome open_target(xdg::TargetKind kind, const std::string& target,
                                  const std::optional<std::string>& with, platform::DesktopServices& desktop) {
  std::string current_folder;
  const bool needs_folder =
      kind == xdg::TargetKind::path && !target.starts_with('/') && (!with || *with == opener::in_app_browser);
  if (needs_folder) {
    auto current = desktop.current_dir();
    if (!current) return std::unexpected(std::move(current.error()));
    current_folder = std::move(*current);
  }
  std::optional<std::string_view> program;
  if (with) program = *with;
  auto plan = xdg::plan_open(kind, target, program, current_folder,
                             [&desktop](const std::string& path) { return desktop.is_folder(path); });
  if (!plan) return std::unexpected(std::move(plan.error()));
  return run_open(*plan, desktop);
}

/// Shows each group's items selected in a file-manager window; when the file manager does not answer, the
/// group's folder opens with its default handler instead, and a failure of that ends the call.
[[nodiscard]] Outcome reveal(const std::vector<std::string>& paths, platform::DesktopServices& desktop) {
  // Only relative paths need the current folder. When it cannot be had, the call fails at the first relative
  // path, after the paths before it were checked as usual.
  std::string current_folder = "/";
  std::span<const std::string> checked(paths);
  std::optional<std::string> folder_error;
  const auto relative = std::ranges::find_if(paths, [](const std::string& p) { return !p.empty() && p[0] != '/'; });
  if (relative != paths.end()) {
    if (auto current = desktop.current_dir()) {
      current_folder = std::move(*current);
    } else {
      folder_error = std::move(current.error());
      checked = checked.first(static_cast<std::size_t>(relative - paths.begin()));
    }
  }
  auto groups = xdg::plan_reveal(checked, current_folder,
                                 [&desktop](const std::string& path) { return desktop.path_exists(path); });
  if (!groups) return std::unexpected(std::move(groups.error()));
  if (folder_error) return std::unexpected(std::move(*folder_error));
  for (const xdg::RevealGroup& group : *groups) {
    if (desktop.show_items(group)) continue;
    if (auto opened = desktop.open_uri(xdg::file_uri(group.folder)); !opened) return opened;
  }
  return {};
}

/// The open step on Windows: the shell plan for the target, carried out with the shell calls. Addresses and
/// paths take the same step there; a relative path is left to the shell.
[[nodiscard]] Outcome open_target_windows(const std::string& target, const std::optional<std::string>& with,
                                          const WindowsOpenerCalls& calls) {
  std::optional<std::string_view> program;
  if (with) program = *with;
  auto plan = win::plan_open(target, program, calls.files.is_folder);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return win::run_open(*plan, calls.shell);
}

/// Reveals on Windows: one file-manager window per folder through SHOpenFolderAndSelectItems.
[[nodiscard]] Outcome reveal_windows(const std::vector<std::string>& paths, const WindowsOpenerCalls& calls) {
  auto groups = win::plan_reveal(paths, calls.files);
  if (!groups) return std::unexpected(std::move(groups.error()));
  return win::run_reveal(*groups, calls.shell);
}

/// Runs `work` on the task pool and answers the call with null or its failure text.
void answer_later(TaskPool& tasks, Responder& responder, std::function<Outcome()> work) {
  // The pool keeps copyable tasks; the responder is move-only, so the task shares it.
  auto shared = std::make_shared<Responder>(std::move(responder));
  tasks.submit([shared, work = std::move(work)] {
    if (auto done = work(); done) {
      shared->resolve(nullptr);
    } else {
      shared->reject(done.error());
    }
  });
}

class OpenerHandler {
 public:
  OpenerHandler(ServiceEnv& env, std::shared_ptr<const OpenerHooks> hooks)
      : desktop_(env.platform.desktop()),
        tasks_(env.desktop_tasks),
        grants_(*env.context.grants),
        hooks_(std::move(hooks)) {}

  bool operator()(std::string_view command, Invoke& invoke, Responder& responder) const {
    if (command == opener::open_url_command) {
      open_url(invoke, responder);
    } else if (command == opener::open_path_command) {
      open_path(invoke, responder);
    } else if (command == opener::reveal_command) {
      reveal_items(invoke, responder);
    } else {
      return false;
    }
    return true;
  }

 private:
  void open_url(const Invoke& invoke, Responder& responder) const {
    auto args = opener::read_open_url_args(invoke.payload);
    if (!args) return responder.reject(args.error());
    auto scope = effective_scope(grants_, invoke);
    if (!scope) return responder.reject(scope.error());
    const std::optional<std::string_view> with =
        args->with ? std::optional<std::string_view>(*args->with) : std::nullopt;
    if (auto admitted = opener::check_url(scope->command, scope->global, args->url, with); !admitted) {
      return responder.reject(admitted.error());
    }
    args->url = opener::without_mail_attachments(args->url);
    answer_later(tasks_, responder, [&desktop = desktop_, hooks = hooks_, args = std::move(*args)] {
      if (hooks->windows) return open_target_windows(args.url, args.with, *hooks->windows);
      return open_target(xdg::TargetKind::address, args.url, args.with, desktop);
    });
  }

  void open_path(const Invoke& invoke, Responder& responder) const {
    auto args = opener::read_open_path_args(invoke.payload);
    if (!args) return responder.reject(args.error());
    auto scope = effective_scope(grants_, invoke);
    if (!scope) return responder.reject(scope.error());
    const std::optional<std::string_view> with =
        args->with ? std::optional<std::string_view>(*args->with) : std::nullopt;
    if (auto admitted = opener::check_path(scope->command, scope->global, args->path, with); !admitted) {
      return responder.reject(admitted.error());
    }
    answer_later(tasks_, responder, [&desktop = desktop_, hooks = hooks_, args = std::move(*args)] {
      if (hooks->windows) return open_target_windows(args.path, args.with, *hooks->windows);
      return open_target(xdg::TargetKind::path, args.path, args.with, desktop);
    });
  }

  void reveal_items(const Invoke& invoke, Responder& responder) const {
    auto args = opener::read_reveal_args(invoke.payload);
    if (!args) return responder.reject(args.error());
    answer_later(tasks_, responder, [&desktop = desktop_, hooks = hooks_, paths = std::move(args->paths)] {
      if (hooks->windows) return reveal_windows(paths, *hooks->windows);
      return reveal(paths, desktop);
    });
  }

  platform::DesktopServices& desktop_;
  TaskPool& tasks_;
  const Grants& grants_;
  std::shared_ptr<const OpenerHooks> hooks_;
};

}  // namespace

Service opener_service(OpenerHooks hooks) {
  auto shared = std::make_shared<const OpenerHooks>(std::move(hooks));
  return Service{std::string(opener::service_name),
                 [shared](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   // Links open on click: the link-click script runs in every page.
                   return RunningService{std::string(page_scripts::embedded::open_links), OpenerHandler(env, shared)};
                 }};
}

}  // namespace velix::services
