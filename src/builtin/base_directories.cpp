// The base-directory table of the "path" service, and where each flavour finds those folders.
#include <algorithm>
#include <array>
#include <utility>

#include "builtin/detail/path_rules_detail.hpp"
#include "builtin/path_rules.hpp"
#include "url/percent_encoding.hpp"

namespace velix::path_rules {
namespace detail {

// The one error of both base_folder overloads, whatever the reason a folder could not be found.
constexpr std::string_view unknown_path = "unknown path";

/// Where an XDG base directory variable and its default (under home) are.
struct XdgHome {
  FolderSource source;
  std::string_view variable;
  // Relative, without a leading slash, because xdg_home appends it to the home folder.
  std::string_view home_default;
};

// Only these sources have a variable with a default. The runtime folder has a variable but no
// default, so base_folder handles it by itself.
constexpr std::array<XdgHome, 4> xdg_homes{{
    {FolderSource::cache_home, "XDG_CACHE_HOME", ".cache"},
    {FolderSource::config_home, "XDG_CONFIG_HOME", ".config"},
    {FolderSource::data_home, "XDG_DATA_HOME", ".local/share"},
    {FolderSource::bin_home, "XDG_BIN_HOME", ".local/bin"},
}};

// Null means the source is not an XDG home, which base_folder uses to go on to its other cases.
const XdgHome* find_xdg_home(FolderSource source) {
  const auto* found = std::ranges::find(xdg_homes, source, &XdgHome::source);
  return found == xdg_homes.end() ? nullptr : found;
}

std::optional<std::string> environment_value(const LinuxFolders& folders, std::string_view name) {
  // No lookup function is treated like a variable that isn't set.
  if (!folders.environment) return std::nullopt;
  return folders.environment(name);
}

// The XDG base directory rules: an unset or empty variable takes the default, and so does a relative value,
// which the XDG Base Directory Specification calls invalid.
std::optional<std::string> xdg_home(const LinuxFolders& folders, const XdgHome& rule) {
  std::optional<std::string> value = environment_value(folders, rule.variable);
  // One test covers all three bad cases, since unset, empty and relative values have no leading
  // slash. With home "/home/u", XDG_CACHE_HOME set to "cache" gives "/home/u/.cache".
  if (value && value->starts_with('/')) return value;
  // Without a home the default would become a relative path, so there is no folder at all.
  if (folders.home.empty()) return std::nullopt;
  return append(Flavour::posix, folders.home, rule.home_default);
}

// The size test keeps the root: "/a//" becomes "/a", but "///" becomes "/".
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

constexpr std::string_view blanks = " \t";

/// The folder one user-dirs.dirs line gives `key`, or nullopt when the line is about another key or malformed.
std::optional<std::string> user_dir_line(std::string_view line, std::string_view key, std::string_view home) {
  // Shortens `line` itself, which serves as the reading position. A line of blanks becomes empty,
  // and the next starts_with test then fails.
  const auto skip_blanks = [&] {
    const std::size_t start = line.find_first_not_of(blanks);
    line.remove_prefix(start == std::string_view::npos ? line.size() : start);
  };
  skip_blanks();
  // Only a prefix test; a longer name that begins with the key fails at the "=" check below.
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  skip_blanks();
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  std::string folder;
  // With home "/home/u", the line XDG_MUSIC_DIR="$HOME/Music/" starts the folder as "/home/u", the
  // loop adds "/Music/", and the trailing slash is dropped: "/home/u/Music".
  if (line.starts_with("$HOME")) {
    line.remove_prefix(5);
    // The name must end here, so "$HOMEDIR/x" is not read as home followed by "DIR/x".
    if (!line.starts_with('/') && !line.starts_with('"')) return std::nullopt;
    if (home.empty()) return std::nullopt;
    folder.assign(home);
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  // Shell double-quote rules: a backslash takes the next character literally; the value ends at the next quote.
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Whatever follows the closing quote is ignored.
    if (line[i] == '"') return std::string(without_trailing_slashes(folder));
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    folder += line[i];
  }
  // The text ran out before a closing quote, so what was collected is dropped.
  return std::nullopt;
}

// For the folder "/home/u/.local/share" and the identifier "com.example.app", identifier_logs
// gives "/home/u/.local/share/com.example.app/logs".
std::string with_suffix(Flavour flavour, std::string folder, FolderSuffix suffix, std::string_view identifier) {
  switch (suffix) {
    case FolderSuffix::none:
      return folder;
    case FolderSuffix::identifier:
      return append(flavour, folder, identifier);
    case FolderSuffix::identifier_logs:
      return append(flavour, append(flavour, folder, identifier), "logs");
    case FolderSuffix::fonts:
      return append(flavour, folder, "fonts");
  }
  return folder;
}

std::expected<std::string, std::string> finish_folder(Flavour flavour, const std::optional<std::string>& folder,
                                                      FolderSuffix suffix, std::string_view identifier) {
  // Empty is refused like missing; otherwise a suffix would be appended to nothing and give a path
  // that doesn't start at a base folder.
  if (!folder || folder->empty()) return std::unexpected(std::string(unknown_path));
  return with_suffix(flavour, *folder, suffix, identifier);
}

}  // namespace detail

namespace {

constexpr FolderRule known(std::string_view name, FolderSuffix suffix = FolderSuffix::none) {
  return {FolderSource::known_folder, name, suffix};
}
constexpr FolderRule xdg_user(std::string_view key) { return {FolderSource::user_dir, key, FolderSuffix::none}; }
// For sources that are found without a name, so the rule's name stays empty.
constexpr FolderRule from(FolderSource source, FolderSuffix suffix = FolderSuffix::none) {
  return {source, {}, suffix};
}

// Each row holds the number, the name, the Windows rule and the Linux rule. Rows must stay in the
// order of the BaseDirectory numbers, because entry() finds them by position.
constexpr std::array<BaseDirectoryEntry, 23> make_base_directories() {
  using enum BaseDirectory;
  using Source = FolderSource;
  using Suffix = FolderSuffix;
  // No branch of base_folder matches this source, so a lookup ends in "unknown path".
  constexpr FolderRule unknown = from(Source::none);
  return {{
      {audio, "Audio", known("FOLDERID_Music"), xdg_user("XDG_MUSIC_DIR")},
      {cache, "Cache", known("FOLDERID_LocalAppData"), from(Source::cache_home)},
      {config, "Config", known("FOLDERID_RoamingAppData"), from(Source::config_home)},
      {data, "Data", known("FOLDERID_RoamingAppData"), from(Source::data_home)},
      {local_data, "LocalData", known("FOLDERID_LocalAppData"), from(Source::data_home)},
      {document, "Document", known("FOLDERID_Documents"), xdg_user("XDG_DOCUMENTS_DIR")},
      {download, "Download", known("FOLDERID_Downloads"), xdg_user("XDG_DOWNLOAD_DIR")},
      {picture, "Picture", known("FOLDERID_Pictures"), xdg_user("XDG_PICTURES_DIR")},
      {public_, "Public", known("FOLDERID_Public"), xdg_user("XDG_PUBLICSHARE_DIR")},
      {video, "Video", known("FOLDERID_Videos"), xdg_user("XDG_VIDEOS_DIR")},
      {resource, "Resource", from(Source::executable_folder), from(Source::executable_folder)},
      {temp, "Temp", from(Source::temp_folder), from(Source::temp_folder)},
      {app_config, "AppConfig", known("FOLDERID_RoamingAppData", Suffix::identifier),
       from(Source::config_home, Suffix::identifier)},
      {app_data, "AppData", known("FOLDERID_RoamingAppData", Suffix::identifier),
       from(Source::data_home, Suffix::identifier)},
      {app_local_data, "AppLocalData", known("FOLDERID_LocalAppData", Suffix::identifier),
       from(Source::data_home, Suffix::identifier)},
      {app_cache, "AppCache", known("FOLDERID_LocalAppData", Suffix::identifier),
       from(Source::cache_home, Suffix::identifier)},
      {app_log, "AppLog", known("FOLDERID_LocalAppData", Suffix::identifier_logs),
       from(Source::data_home, Suffix::identifier_logs)},
      {desktop, "Desktop", known("FOLDERID_Desktop"), xdg_user("XDG_DESKTOP_DIR")},
      {executable, "Executable", unknown, from(Source::bin_home)},
      {font, "Font", unknown, from(Source::data_home, Suffix::fonts)},
      {home, "Home", known("FOLDERID_Profile"), from(Source::home)},
      {runtime, "Runtime", unknown, from(Source::runtime_dir)},
      {template_, "Template", known("FOLDERID_Templates"), xdg_user("XDG_TEMPLATES_DIR")},
  }};
}

}  // namespace

constexpr std::array<BaseDirectoryEntry, 23> base_directories = make_base_directories();

// Breaks the build when a row is out of place: the first row must have number 1, the second number
// 2, up to 23.
static_assert(std::ranges::all_of(base_directories,
                                  [](const BaseDirectoryEntry& row) {
                                    return static_cast<std::size_t>(row.directory) ==
                                           static_cast<std::size_t>(&row - base_directories.data()) + 1;
                                  }),
              "rows are in number order");

// Numbers start at 1, so 0, negative numbers and 24 are out. The size is cast to signed because a
// negative number compared with an unsigned size would turn into a huge one.
bool is_base_directory(std::int64_t number) {
  return number >= 1 && number <= static_cast<std::int64_t>(base_directories.size());
}

std::optional<BaseDirectory> base_directory(std::int64_t number) {
  // The range is checked before the cast, so the result is fit for entry().
  if (!is_base_directory(number)) return std::nullopt;
  return static_cast<BaseDirectory>(number);
}

// Needs one of the table's numbers: there is no check here, and 0 would wrap round to a huge
// index.
const BaseDirectoryEntry& entry(BaseDirectory directory) {
  return base_directories[static_cast<std::size_t>(directory) - 1];
}

// A rule has one source, so at most one of the tests below sets the folder; if none does,
// finish_folder returns the error.
std::expected<std::string, std::string> base_folder(BaseDirectory directory, const WindowsFolders& folders) {
  const FolderRule& rule = entry(directory).windows;
  std::optional<std::string> folder;
  if (rule.source == FolderSource::known_folder && folders.known_folder) folder = folders.known_folder(rule.name);
  if (rule.source == FolderSource::executable_folder) folder = folders.executable_folder;
  if (rule.source == FolderSource::temp_folder) folder = folders.temp_folder;
  return detail::finish_folder(Flavour::windows, folder, rule.suffix, folders.identifier);
}

std::expected<std::string, std::string> base_folder(BaseDirectory directory, const LinuxFolders& folders) {
  const FolderRule& rule = entry(directory).linux_xdg;
  std::optional<std::string> folder;
  // The four XDG homes are tried first; the remaining sources follow one by one.
  if (const detail::XdgHome* xdg = detail::find_xdg_home(rule.source)) {
    folder = detail::xdg_home(folders, *xdg);
  } else if (rule.source == FolderSource::user_dir && folders.user_dirs) {
    // A user folder missing from the file stays unset; no default under home is tried.
    folder = user_dir(*folders.user_dirs, rule.name, folders.home);
  } else if (rule.source == FolderSource::runtime_dir) {
    folder = detail::environment_value(folders, "XDG_RUNTIME_DIR");
    // A relative value is dropped as for the XDG homes, but nothing replaces it, so the result is
    // "unknown path".
    if (folder && !folder->starts_with('/')) folder.reset();
  } else if (rule.source == FolderSource::home) {
    folder = folders.home;
  } else if (rule.source == FolderSource::executable_folder) {
    folder = folders.executable_folder;
  } else if (rule.source == FolderSource::temp_folder) {
    folder = folders.temp_folder;
  }
  return detail::finish_folder(Flavour::posix, folder, rule.suffix, folders.identifier);
}

std::optional<std::string> user_dirs_file(const LinuxFolders& folders) {
  // The dereference relies on config_home having a row in xdg_homes; removing that row would make
  // this a null pointer.
  std::optional<std::string> config = detail::xdg_home(folders, *detail::find_xdg_home(FolderSource::config_home));
  if (!config) return std::nullopt;
  return append(Flavour::posix, *config, "user-dirs.dirs");
}

// Reads to the end instead of stopping at the first match, so the last good line for the key wins,
// as when a shell runs the assignments. A malformed later line leaves the earlier folder in place.
std::optional<std::string> user_dir(std::string_view user_dirs_text, std::string_view key, std::string_view home) {
  std::optional<std::string> folder;
  std::size_t start = 0;
  while (start < user_dirs_text.size()) {
    std::size_t end = user_dirs_text.find('\n', start);
    // The last line may lack a newline; `start` then moves past the end and the loop stops.
    if (end == std::string_view::npos) end = user_dirs_text.size();
    // A comment line starts with "#", so it never starts with the key.
    if (std::optional<std::string> line_folder =
            detail::user_dir_line(user_dirs_text.substr(start, end - start), key, home)) {
      folder = std::move(line_folder);
    }
    start = end + 1;
  }
  // By the xdg-user-dirs convention, a folder set to home itself is switched off. "$HOME/" gives
  // "/home/u" after trimming, which equals the home "/home/u", so there is no folder. Home is
  // trimmed too, so that its own trailing slash doesn't hide the match.
  if (folder && *folder == detail::without_trailing_slashes(home)) return std::nullopt;
  return folder;
}

std::string resolve_directory(Flavour flavour, BaseDirectory directory, std::string_view folder,
                              std::optional<std::string_view> path) {
  // No path returns the folder alone; an empty path still goes through append.
  if (!path) return utf8_decode_lossy(folder);
  // Only the resource folder has its path rebuilt before it is appended; for the others it is
  // appended as given.
  const std::string appended = directory == BaseDirectory::resource
                                   ? append(flavour, folder, detail::rebuild_resource_path(flavour, *path))
                                   : append(flavour, folder, *path);
  return utf8_decode_lossy(appended);
}

}  // namespace velix::path_rules
