// Engine-neutral settings of the web engine: profile folder, browser arguments, language, missing-runtime text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velix::webview {

/// Reads one environment variable; nullopt when it is unset. Tests pass a table instead of the real environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment as an `EnvLookup`.
[[nodiscard]] EnvLookup process_environment();

/// The web view's profile folder: the window record's own folder, else `user_data_dir` / `identifier`, else none
/// (the engine's own default then applies).
[[nodiscard]] std::optional<std::filesystem::path> choose_data_directory(
    const std::optional<std::filesystem::path>& record_folder,
    const std::optional<std::filesystem::path>& user_data_dir, std::string_view identifier);

/// The Windows per-user data folder from the local-app-data known-folder lookup (a UTF-16 path); none when the
/// lookup failed or gave an empty path.
[[nodiscard]] std::optional<std::filesystem::path> windows_local_app_data(std::optional<std::u16string> known_folder);

/// The per-user data folder on Linux by the XDG base-directory rules: an absolute $XDG_DATA_HOME, else
/// $HOME/.local/share, else none.
[[nodiscard]] std::optional<std::filesystem::path> xdg_data_home(const EnvLookup& env);

/// A proxy named by the window record.
struct Proxy {
  enum class Kind { http, socks5 };
  Kind kind = Kind::http;
  std::string host;
  std::uint16_t port = 0;
};

/// The additional browser arguments of the Windows engine: the record's own text as it is, else the host's
/// defaults with the autoplay and proxy switches.
[[nodiscard]] std::string browser_arguments(const std::optional<std::string>& record_arguments,
                                            bool autoplay_without_gesture, const std::optional<Proxy>& proxy);

/// Title and content of the dialog shown when the Windows web view runtime is missing.
struct MissingRuntimeDialog {
  std::string title;
  /// Task-dialog content; the download address appears as an <A HREF> hyperlink.
  std::string content;
};

/// The missing-runtime dialog for a given download address.
[[nodiscard]] MissingRuntimeDialog missing_runtime_dialog(std::string_view download_url);

/// A POSIX locale name ("en_GB.UTF-8", "de_DE@euro", "pt") as a BCP 47 tag ("en-GB", "de-DE", "pt"); none for
/// "C", "POSIX" and names that are not language[_REGION].
[[nodiscard]] std::optional<std::string> language_tag_from_locale(std::string_view locale);

/// The user's languages, most wanted first, as BCP 47 tags: $LANGUAGE's list (only when a real locale is set,
/// as gettext does), then the first of $LC_ALL, $LC_MESSAGES, $LANG. Empty when nothing usable is set.
[[nodiscard]] std::vector<std::string> user_languages(const EnvLookup& env);

}  // namespace velix::webview
