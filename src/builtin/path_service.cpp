// The "path" service: base directories and path arithmetic in the platform's path flavour.
#include <functional>
#include <map>

#include "bridge/page_scripts.hpp"
#include "builtin/builtins.hpp"
#include "builtin/path_rules.hpp"
#include "context/context.hpp"
#include "support/json_args.hpp"
#include "support/task_pool.hpp"

namespace velix {

/// A base directory number, 1 to 23.
template <>
struct ArgReader<path_rules::BaseDirectory> {
  static constexpr std::string_view expectation() { return "a base directory number from 1 to 23"; }
  [[nodiscard]] static std::expected<path_rules::BaseDirectory, std::string> read(const Json& value) {
    // The number is read at 64-bit width and range-checked before it becomes the one-byte enum, so
    // 257 is turned down instead of wrapping round to 1.
    auto number = ArgReader<std::int64_t>::read(value);
    if (!number) {
      // Integers out of i64 range are still wrong values, not wrong types.
      if (value.is_number_unsigned()) return std::unexpected(invalid_value(value, expectation()));
      return std::unexpected(invalid_type(value, expectation()));
    }
    if (auto directory = path_rules::base_directory(*number)) return *directory;
    // An integer outside the table, such as 0 or 24, has the right type, so it is reported as a
    // wrong value.
    return std::unexpected(invalid_value(value, expectation()));
  }
};

namespace builtin {

namespace {

using path_rules::Flavour;
using Result = std::expected<Json, std::string>;

/// What a path command needs besides its arguments.
struct PathEnv {
  Flavour flavour;
  // Held by reference: the desktop services must outlive the handler and every task still queued
  // on the pool.
  platform::DesktopServices& desktop;
  std::string identifier;
  KnownFolderLookup known_folder;
};

template <class T>
std::expected<T, std::string> arg(const Invoke& invoke, std::string_view command, std::string_view key) {
  return read_arg<T>(invoke.payload, command, key);
}

// Carries a path rule's outcome over to the type that answer takes; an error text passes through
// unchanged and ends as the rejection.
Result text_or_error(std::expected<std::string, std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return Json(std::move(*text));
}

std::expected<std::string, std::string> base_folder(const PathEnv& env, path_rules::BaseDirectory directory) {
  // A failed lookup becomes nullopt and its error text is dropped, so it matters only to a
  // directory that is built on the executable's folder; the others still resolve.
  const auto executable = env.desktop.executable_dir();
  const std::optional<std::string> executable_folder =
      executable ? std::optional<std::string>(*executable) : std::nullopt;
  if (env.flavour == Flavour::windows) {
    return path_rules::base_folder(directory, path_rules::WindowsFolders{env.known_folder, executable_folder,
                                                                         env.desktop.temp_dir(), env.identifier});
  }
  // Filled by position, so the order must follow the fields of LinuxFolders: three of them share
  // one optional string type, and a swap among those would still compile.
  path_rules::LinuxFolders folders{
      [&desktop = env.desktop](std::string_view name) { return desktop.environment(name); },
      env.desktop.home_dir(),
      std::nullopt,
      executable_folder,
      env.desktop.temp_dir(),
      env.identifier};
  // The user's folders file is read only for the folders it names, and anew each time: the user may edit it.
  if (path_rules::entry(directory).linux_xdg.source == path_rules::FolderSource::user_dir) {
    // Needs environment and home already set, since the file's place comes from them: without
    // XDG_CONFIG_HOME and with home "/home/u" it is "/home/u/.config/user-dirs.dirs". With neither
    // known, user_dirs stays nullopt.
    if (const auto file = path_rules::user_dirs_file(folders)) folders.user_dirs = env.desktop.read_text_file(*file);
  }
  return path_rules::base_folder(directory, folders);
}

// Commands that read the desktop (folders, the current folder): they run on the task pool.
Result resolve_directory(const PathEnv& env, const Invoke& invoke) {
  constexpr std::string_view command = "resolve_directory";
  // Both arguments are checked before any folder is looked up, so a malformed call costs no
  // desktop access, and a bad directory is reported ahead of a bad path.
  const auto directory = arg<path_rules::BaseDirectory>(invoke, command, "directory");
  if (!directory) return std::unexpected(directory.error());
  const auto path = arg<std::optional<std::string_view>>(invoke, command, "path");
  if (!path) return std::unexpected(path.error());
  const auto folder = base_folder(env, *directory);
  if (!folder) return std::unexpected(folder.error());
  // The inner optional goes on as it is, so a call without a path gets the folder itself. For
  // Resource in "/opt/app", the path "../a" gives "/opt/app/_up_/a".
  return Json(path_rules::resolve_directory(env.flavour, *directory, *folder, *path));
}

// The current folder is passed on unopened, as value or error, because path_rules::resolve words
// the failure. From "/home/u", the paths "a" and "../b" give "/home/u/b".
Result resolve(const PathEnv& env, const Invoke& invoke) {
  const auto paths = arg<std::vector<std::string>>(invoke, "resolve", "paths");
  if (!paths) return std::unexpected(paths.error());
  return text_or_error(path_rules::resolve(env.flavour, env.desktop.current_dir(), *paths));
}

// Pure path arithmetic: answered at once.
Result join(Flavour flavour, const Invoke& invoke) {
  // An empty list is valid input and gives ".".
  const auto paths = arg<std::vector<std::string>>(invoke, "join", "paths");
  if (!paths) return std::unexpected(paths.error());
  return Json(path_rules::join(flavour, *paths));
}

Result normalize(Flavour flavour, const Invoke& invoke) {
  const auto path = arg<std::string_view>(invoke, "normalize", "path");
  if (!path) return std::unexpected(path.error());
  return Json(path_rules::normalize(flavour, *path));
}

Result dirname(Flavour flavour, const Invoke& invoke) {
  const auto path = arg<std::string_view>(invoke, "dirname", "path");
  if (!path) return std::unexpected(path.error());
  return text_or_error(path_rules::dirname(flavour, *path));
}

// For "a/b.tar.gz" the answer is "gz"; ".profile" is rejected, because its only dot is the leading
// one.
Result extname(Flavour flavour, const Invoke& invoke) {
  const auto path = arg<std::string_view>(invoke, "extname", "path");
  if (!path) return std::unexpected(path.error());
  return text_or_error(path_rules::extname(flavour, *path));
}

// The ending is compared byte for byte, dot included: "a/b.txt" gives "b" with ".txt" but "b."
// with "txt".
Result basename(Flavour flavour, const Invoke& invoke) {
  const auto path = arg<std::string_view>(invoke, "basename", "path");
  if (!path) return std::unexpected(path.error());
  const auto ext = arg<std::optional<std::string_view>>(invoke, "basename", "ext");
  if (!ext) return std::unexpected(ext.error());
  return text_or_error(path_rules::basename(flavour, *path, *ext));
}

Result is_absolute(Flavour flavour, const Invoke& invoke) {
  const auto path = arg<std::string_view>(invoke, "is_absolute", "path");
  if (!path) return std::unexpected(path.error());
  // False is an ordinary answer, not a rejection. On Windows "\x" gives false, since it has a root
  // but no prefix.
  return Json(path_rules::is_absolute(flavour, *path));
}

using DesktopCommand = Result (*)(const PathEnv&, const Invoke&);
using PureCommand = Result (*)(Flavour, const Invoke&);

// The map a command sits in decides where it runs: these run on pool threads, possibly several at
// once, so they may use only state that bears this.
const std::map<std::string_view, DesktopCommand, std::less<>> desktop_commands{
    {"resolve_directory", resolve_directory},
    {"resolve", resolve},
};

// Looked up first and run on the calling thread. The signature passes just the flavour, which
// keeps slow desktop reads out of these commands.
const std::map<std::string_view, PureCommand, std::less<>> pure_commands{
    {"join", join},       {"normalize", normalize}, {"dirname", dirname},
    {"extname", extname}, {"basename", basename},   {"is_absolute", is_absolute},
};

void answer(Responder& responder, Result result) {
  if (result) {
    responder.resolve(std::move(*result));
  } else {
    responder.reject(result.error());
  }
}

}  // namespace

// The Windows flavour reads known folders through the edition's hook (none: every known folder is an unknown path).
Service path_service(const BuiltinHooks& hooks) {
  return Service{"path",
                 [known_folder = hooks.known_folder](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   // Shared and const: the handler and each queued task hold a reference, so the
                   // data lasts until the last task ends and can be read from several threads
                   // without a lock.
                   auto path_env = std::make_shared<const PathEnv>(
                       PathEnv{env.form.name == PlatformForm::windows_form().name ? Flavour::windows : Flavour::posix,
                               env.platform.desktop(), env.context.identity.identifier, known_folder});
                   TaskPool& tasks = env.tasks;
                   // Returns true once the command is known, even if it ends in a rejection or is
                   // still queued; false leaves the responder unused.
                   auto handle = [path_env, &tasks](std::string_view command, Invoke& invoke, Responder& responder) {
                     if (const auto pure = pure_commands.find(command); pure != pure_commands.end()) {
                       answer(responder, pure->second(path_env->flavour, invoke));
                       return true;
                     }
                     const auto slow = desktop_commands.find(command);
                     if (slow == desktop_commands.end()) return false;
                     // The task may run after this call has returned, so it takes over invoke and
                     // responder, and neither may be touched here afterwards. The shared pointer
                     // keeps the responder modifiable inside the lambda, whose captures are
                     // otherwise const.
                     tasks.submit([path_env, run = slow->second, invoke = std::move(invoke),
                                   responder = std::make_shared<Responder>(std::move(responder))] {
                       answer(*responder, run(*path_env, invoke));
                     });
                     return true;
                   };
                   return RunningService{page_scripts::path_values(env.form), std::move(handle)};
                 }};
}

}  // namespace builtin
}  // namespace velix
