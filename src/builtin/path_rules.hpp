// Path arithmetic of the "path" service and its base-directory table, for Windows and POSIX paths, without I/O.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One set of rules for both path flavours:
// - Windows: "/" and "\" both separate (a verbatim `\\?\` path: only "\"), a path may open with a prefix (drive
//   "C:", UNC "\\server\share", verbatim `\\?\x`, `\\?\UNC\server\share`, `\\?\C:`, device `\\.\x`), then a
//   root "\" and components. Every prefix but a bare drive implies a root: "\\server\share" names the share's
//   top folder, while "C:" alone means the current folder of drive C.
// - POSIX: one root "/", separator "/", no prefixes; "\" is an ordinary character.
//
// Appending a path to a base (`append`) is what Windows does when it resolves a path against a current folder:
// - a relative path ("a\b") adds its text after a separator;
// - a path with a prefix and a root ("C:\x", "\\srv\sh\x") replaces the base;
// - a root without a prefix ("\x") keeps the base's prefix and replaces the rest: root-relative paths stay on the
//   base's drive or share;
// - a drive without a root ("C:x") adds its components when the base is on the same drive (a drive-relative path
//   is relative to that drive's current folder, and the base is it), and replaces a base on another drive;
// - onto a verbatim base the added path is re-split (both separators) and joined with "\", "." dropped and ".."
//   taking off the last component: a verbatim path reaches the file system unparsed, so it has to be final.
// An empty text appends nothing.
//
// Answers are UTF-8: every byte sequence that is not valid UTF-8 becomes U+FFFD. NUL bytes are ordinary
// characters. Every function is linear in the length of its input.

namespace velix::path_rules {

/// Which operating system's path syntax the rules follow.
enum class Flavour : std::uint8_t { windows, posix };

/// The kind of prefix a Windows path opens with.
enum class PrefixKind : std::uint8_t {
  none,
  drive,           ///< "C:"
  unc,             ///< "\\server\share", or "\\server" alone
  verbatim,        ///< `\\?\name`
  verbatim_unc,    ///< `\\?\UNC\server\share`
  verbatim_drive,  ///< `\\?\C:`
  device,          ///< `\\.\name` (also `//?/name`: only the exact `\\?\` skips parsing)
};

/// A path split into prefix, root and components; the views point into the parsed text.
struct ParsedPath {
  std::string_view prefix;                    ///< as written; empty for none
  PrefixKind prefix_kind = PrefixKind::none;  ///< none for every POSIX path
  bool root = false;                          ///< a root separator, written or implied by the prefix
  bool written_root = false;                  ///< the root is a separator in the text (right after the prefix)
  /// Non-empty components in order; "." only as the first component of a path without a root, ".." kept.
  std::vector<std::string_view> components;
};

/// Splits `path` into its parts.
[[nodiscard]] ParsedPath parse(Flavour flavour, std::string_view path);

/// `base` with `path` appended by the path-append rule (see above); the text is not normalised.
[[nodiscard]] std::string append(Flavour flavour, std::string_view base, std::string_view path);

/// "join": the texts appended in order, normalised; "." when that leaves nothing.
[[nodiscard]] std::string join(Flavour flavour, std::span<const std::string> paths);

/// "resolve": the texts appended in order to `current_folder`, normalised. A Windows result left on a drive
/// without a root ("D:x" from a current folder on C:) gets that drive's root. The error of `current_folder` is
/// the operating system's message, answered as "failed to read current dir: " + message.
[[nodiscard]] std::expected<std::string, std::string> resolve(
    Flavour flavour, const std::expected<std::string, std::string>& current_folder, std::span<const std::string> paths);

/// "normalize": `path` normalised; "." and ".." stay as they are and a trailing separator is kept (as ".\" or
/// "./" when nothing else is left, so that a relative path never turns into a root).
[[nodiscard]] std::string normalize(Flavour flavour, std::string_view path);

/// "dirname": the text of `path` up to its last component; "path does not have a parent" when it has none.
[[nodiscard]] std::expected<std::string, std::string> dirname(Flavour flavour, std::string_view path);

/// "extname": the text after the last "." of the last component; "path does not have an extension" when there
/// is no such component or no such dot (a leading dot starts no extension; "." and ".." name no file).
[[nodiscard]] std::expected<std::string, std::string> extname(Flavour flavour, std::string_view path);

/// "basename": the last component, less `ext` when it ends with exactly those bytes; "path does not have a
/// basename" when there is no last component or it is "." or "..".
[[nodiscard]] std::expected<std::string, std::string> basename(Flavour flavour, std::string_view path,
                                                               std::optional<std::string_view> ext);

/// "is_absolute": Windows: a prefix and a root (written or implied); POSIX: a leading "/".
[[nodiscard]] bool is_absolute(Flavour flavour, std::string_view path);

/// The answer form of a resolved Windows path: `\\?\C:…` loses the `\\?\` and `\\?\UNC\srv…` becomes `\\srv…`;
/// other verbatim paths stay whole, since they have no form without it. Then invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string answer_text(Flavour flavour, std::string_view path);

// ---------------------------------------------------------------------------------------------------------------
// Base directories

/// The well-known folders a page can ask for, numbered as the page library numbers them.
enum class BaseDirectory : std::uint8_t {
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  template_,
};

/// Where a flavour takes a base directory's folder from, before the appended components.
enum class FolderSource : std::uint8_t {
  none,               ///< no such folder: "unknown path"
  known_folder,       ///< Windows known folder, named by `FolderRule::name` (FOLDERID_…)
  user_dir,           ///< XDG user directory, named by its user-dirs.dirs key
  cache_home,         ///< $XDG_CACHE_HOME or ~/.cache
  config_home,        ///< $XDG_CONFIG_HOME or ~/.config
  data_home,          ///< $XDG_DATA_HOME or ~/.local/share
  bin_home,           ///< $XDG_BIN_HOME or ~/.local/bin
  runtime_dir,        ///< $XDG_RUNTIME_DIR, no default
  home,               ///< the user's home folder
  executable_folder,  ///< the folder that holds the running executable
  temp_folder,        ///< the temporary folder the system reports
};

/// What follows the source folder.
enum class FolderSuffix : std::uint8_t {
  none,
  identifier,       ///< the application identifier
  identifier_logs,  ///< the identifier, then "logs"
  fonts,            ///< "fonts"
};

/// How one flavour finds one base directory.
struct FolderRule {
  FolderSource source = FolderSource::none;
  std::string_view name;  ///< known folder or user-dirs.dirs key; empty for the other sources
  FolderSuffix suffix = FolderSuffix::none;
};

/// One row of the base-directory table.
struct BaseDirectoryEntry {
  BaseDirectory directory;
  std::string_view page_name;
  FolderRule windows;
  FolderRule linux_xdg;
};

/// The 23 base directories in number order.
extern const std::array<BaseDirectoryEntry, 23> base_directories;

/// True when `number` names a base directory (1 to 23).
[[nodiscard]] bool is_base_directory(std::int64_t number);

/// The base directory numbered `number`, if any.
[[nodiscard]] std::optional<BaseDirectory> base_directory(std::int64_t number);

/// The table row of `directory`.
[[nodiscard]] const BaseDirectoryEntry& entry(BaseDirectory directory);

/// What the Windows edition knows about the user's folders; nullopt (or an empty lookup) means unknown.
struct WindowsFolders {
  /// The folder of a known folder name ("FOLDERID_Music"), or nullopt when the lookup fails.
  std::function<std::optional<std::string>(std::string_view known_folder)> known_folder;
  std::optional<std::string> executable_folder;
  std::optional<std::string> temp_folder;
  std::string identifier;
};

/// What the Linux edition knows about the user's folders; nullopt (or an empty text) means unknown.
struct LinuxFolders {
  /// The value of an environment variable, or nullopt when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> environment;
  std::string home;
  std::optional<std::string> user_dirs;  ///< the text of user-dirs.dirs, nullopt when there is none
  std::optional<std::string> executable_folder;
  std::optional<std::string> temp_folder;
  std::string identifier;
};

/// The folder of `directory` on Windows (not yet in answer form), or "unknown path".
[[nodiscard]] std::expected<std::string, std::string> base_folder(BaseDirectory directory,
                                                                  const WindowsFolders& folders);

/// The folder of `directory` on Linux (not yet in answer form), or "unknown path".
[[nodiscard]] std::expected<std::string, std::string> base_folder(BaseDirectory directory, const LinuxFolders& folders);

/// Where the Linux edition reads user-dirs.dirs: $XDG_CONFIG_HOME (or ~/.config) + "/user-dirs.dirs"; nullopt
/// when neither is known.
[[nodiscard]] std::optional<std::string> user_dirs_file(const LinuxFolders& folders);

/// The folder that user-dirs.dirs text gives `key` (the last valid line wins). Values are "$HOME/…", "$HOME" or
/// absolute, in double quotes, with backslash escapes; a folder equal to `home` is a disabled one (the updater
/// points a removed folder at home), so it gives nullopt like a missing key.
[[nodiscard]] std::optional<std::string> user_dir(std::string_view user_dirs_text, std::string_view key,
                                                  std::string_view home);

/// "resolve_directory": `folder` with `path` appended. Under Resource, `path` is first rebuilt so the answer
/// stays inside the folder: its prefix is dropped, a root becomes "_root_", "." is dropped and ".." becomes
/// "_up_" (both separators split, even in a verbatim path). The answer's invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string resolve_directory(Flavour flavour, BaseDirectory directory, std::string_view folder,
                                            std::optional<std::string_view> path);

}  // namespace velix::path_rules
