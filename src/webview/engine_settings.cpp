// Engine-neutral settings of the web engine: profile folder, browser arguments, language, missing-runtime text.
#include "webview/engine_settings.hpp"

#include <array>
#include <cstdlib>

#include "support/ascii.hpp"

namespace velix::webview {

namespace detail {

// Gives true for an empty string, so callers check the length themselves, as
// language_tag_from_locale does with its size tests.
bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// Locales that mean "no language chosen": gettext ignores $LANGUAGE under them.
bool is_untranslated_locale(std::string_view locale) {
  // Without a '.' or '@' the search gives npos and substr keeps the whole name; "C.UTF-8" is cut
  // to "C".
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  // An empty base covers an empty name as well as one that starts at the codeset, such as
  // ".UTF-8".
  return base.empty() || base == "C" || base == "POSIX";
}

// A variable set to the empty string counts as unset, so callers fall through to their next
// source.
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace detail

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a NUL-terminated name, which a string_view does not promise. The value is
    // copied out as well, because later changes to the environment may overwrite getenv's storage.
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) return std::string(value);
    return std::nullopt;
  };
}

std::optional<std::filesystem::path> choose_data_directory(const std::optional<std::filesystem::path>& record_folder,
                                                           const std::optional<std::filesystem::path>& user_data_dir,
                                                           std::string_view identifier) {
  // The record's folder is used as it stands; the identifier is appended to the per-user folder
  // alone.
  if (record_folder) return record_folder;
  if (user_data_dir) return *user_data_dir / std::filesystem::path(identifier);
  return std::nullopt;
}

std::optional<std::filesystem::path> windows_local_app_data(std::optional<std::u16string> known_folder) {
  // An empty path must not pass as a folder: joined with an identifier it would become a relative
  // path, resolved against the working directory.
  if (!known_folder || known_folder->empty()) return std::nullopt;
  return std::filesystem::path(*known_folder);
}

std::optional<std::filesystem::path> xdg_data_home(const EnvLookup& env) {
  // The base-directory rules ignore a relative $XDG_DATA_HOME, as if it were unset. These are POSIX paths
  // whatever system evaluates the rule: absolute means a leading '/'.
  if (auto xdg = detail::non_empty(env, "XDG_DATA_HOME"); xdg && xdg->starts_with('/')) return *xdg;
  // $HOME has to pass the same absolute-path test; "/home/u" gives "/home/u/.local/share".
  if (auto home = detail::non_empty(env, "HOME"); home && home->starts_with('/'))
    return std::filesystem::path(*home) / ".local" / "share";
  return std::nullopt;
}

std::string browser_arguments(const std::optional<std::string>& record_arguments, bool autoplay_without_gesture,
                              const std::optional<Proxy>& proxy) {
  // Only presence counts: even an empty record text replaces the defaults, and the autoplay and
  // proxy settings are then ignored.
  if (record_arguments) return *record_arguments;
  std::string arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  if (autoplay_without_gesture) arguments += " --autoplay-policy=no-user-gesture-required";
  if (proxy) {
    arguments += proxy->kind == Proxy::Kind::http ? " --proxy-server=http://" : " --proxy-server=socks5://";
    arguments += proxy->host;
    arguments += ':';
    arguments += std::to_string(proxy->port);
  }
  return arguments;
}

MissingRuntimeDialog missing_runtime_dialog(std::string_view download_url) {
  const std::string url(download_url);
  return {
      .title = "Error",
      .content = "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A HREF=\"" +
                 url + "\">" + url +
                 "</A>\n\nYou may have it installed on another user account, but it is not available for this one.",
  };
}

std::optional<std::string> language_tag_from_locale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]: the codeset and modifier say nothing about the language.
  const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  // Rejects "C.UTF-8" and the empty name before the split into language and region.
  if (detail::is_untranslated_locale(name)) return std::nullopt;
  const auto sep = name.find_first_of("_-");
  const std::string_view language = name.substr(0, sep);
  const std::string_view region = sep == std::string_view::npos ? std::string_view{} : name.substr(sep + 1);
  if (language.size() < 2 || language.size() > 3 || !detail::all_of(language, ascii::is_alpha)) return std::nullopt;
  const bool alpha_region = region.size() == 2 && detail::all_of(region, ascii::is_alpha);
  const bool numeric_region = region.size() == 3 && detail::all_of(region, ascii::is_digit);
  // A separator demands a valid region: "en_" and "zh_Hans_CN" (region "Hans_CN") give none, while
  // "es_419" passes as a numeric region.
  if (sep != std::string_view::npos && !alpha_region && !numeric_region) return std::nullopt;

  std::string tag;
  // Case is normalised, so "EN_gb" becomes "en-GB" and spellings that differ in case count as one
  // language in user_languages.
  for (char c : language) tag += ascii::to_lower(c);
  if (!region.empty()) {
    tag += '-';
    for (char c : region) tag += ascii::to_upper(c);
  }
  return tag;
}

std::vector<std::string> user_languages(const EnvLookup& env) {
  std::optional<std::string> locale;
  for (std::string_view name : std::array<std::string_view, 3>{"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The first non-empty variable decides, even if it names no language: LC_ALL=C hides
    // LANG=de_DE, and the result is empty.
    if ((locale = detail::non_empty(env, name))) break;
  }
  std::vector<std::string> languages;
  auto add = [&languages](std::string_view entry) {
    auto tag = language_tag_from_locale(entry);
    if (!tag) return;
    // Compares finished tags, not raw entries, so "en_GB" and "en_GB.UTF-8" are added once, at the
    // earlier place.
    for (const auto& known : languages)
      if (known == *tag) return;
    languages.push_back(std::move(*tag));
  };
  if (locale && !detail::is_untranslated_locale(*locale)) {
    if (auto list = detail::non_empty(env, "LANGUAGE")) {
      // `rest` is a view into `list`, which therefore has to outlive the loop.
      std::string_view rest = *list;
      while (!rest.empty()) {
        const auto colon = rest.find(':');
        add(rest.substr(0, colon));
        // LANGUAGE "de::en_GB" yields "de", an empty entry that `add` drops, and "en_GB"; after
        // the last colon-free entry `rest` is empty and the loop ends.
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      }
    }
  }
  // Comes last because the $LANGUAGE entries rank higher; a locale already listed there is not
  // repeated.
  if (locale) add(*locale);
  return languages;
}

}  // namespace velix::webview
