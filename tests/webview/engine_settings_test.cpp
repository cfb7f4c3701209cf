// Tests of the engine-neutral web engine settings: profile folder, browser arguments, language, dialog text.
#include "webview/engine_settings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using velix::webview::EnvLookup;
using velix::webview::Proxy;

// A made-up environment, so that the tests don't depend on the machine's own variables. The
// returned function owns the map and can outlive the argument. A missing name gives nullopt, while
// a variable set to an empty string is returned as such; the cases below rely on that difference.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DataDirectory, RecordFolderThenUserDataDirThenNone) {
  using P = std::filesystem::path;
  // The record's folder is used exactly as given; only the user's data folder gets the identifier
  // appended, so that the program has a subfolder of its own there.
  struct Case {
    std::optional<P> record, user, expected;
  };
  const Case cases[] = {
      {P("/profiles/own"), P("/home/u/.local/share"), P("/profiles/own")},
      {std::nullopt, P("/home/u/.local/share"), P("/home/u/.local/share/in.nubo.desktop")},
      {std::nullopt, std::nullopt, std::nullopt},
      {P("/profiles/own"), std::nullopt, P("/profiles/own")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velix::webview::choose_data_directory(c.record, c.user, "in.nubo.desktop"), c.expected);
}

// A failed lookup and an empty path give the same result, so a caller has one case to handle: no
// folder.
TEST(DataDirectory, WindowsKnownFolderFailureMeansNoFolder) {
  EXPECT_EQ(velix::webview::windows_local_app_data(std::nullopt), std::nullopt);
  EXPECT_EQ(velix::webview::windows_local_app_data(u""), std::nullopt);
  const auto local = velix::webview::windows_local_app_data(u"C:\\Users\\Zo\u00eb\\AppData\\Local");
  // Stops the test here, since reading an empty optional below would be undefined.
  ASSERT_TRUE(local.has_value());
  // The UTF-16 path survives the conversion, non-ASCII letters included.
  EXPECT_EQ(local->string(), "C:\\Users\\Zo\xc3\xab\\AppData\\Local");
}

// HOME is the fallback and must be absolute as well: with "rel" and no HOME, or with
// "relative-home" alone, there is no folder at all rather than one relative to the working
// directory.
TEST(DataDirectory, XdgDataHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share"},
      // A relative or empty XDG_DATA_HOME is ignored, as if unset.
      {{{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"XDG_DATA_HOME", "rel"}}, std::nullopt},
      {{{"HOME", "relative-home"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(velix::webview::xdg_data_home(env_of(c.env)), c.expected);
}

TEST(BrowserArguments, DefaultsAutoplayProxyAndRecordOverride) {
  // The switch that begins the arguments whenever the record has none; autoplay and then the proxy
  // are added after it, in that order.
  const std::string base = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  struct Case {
    // Present but empty still counts as the record's own choice: "" gives no arguments at all, not
    // the defaults.
    std::optional<std::string> record;
    bool autoplay;
    std::optional<Proxy> proxy;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, true, std::nullopt,
       "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required"},
      {std::nullopt, false, std::nullopt, base},
      {std::nullopt, true, Proxy{Proxy::Kind::http, "proxy.local", 3128},
       base + " --autoplay-policy=no-user-gesture-required --proxy-server=http://proxy.local:3128"},
      {std::nullopt, false, Proxy{Proxy::Kind::socks5, "10.0.0.1", 1080},
       base + " --proxy-server=socks5://10.0.0.1:1080"},
      // The record's own arguments replace everything, proxy included.
      {"--lang=fr", true, Proxy{Proxy::Kind::http, "p", 1}, "--lang=fr"},
      {"", true, std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(velix::webview::browser_arguments(c.record, c.autoplay, c.proxy), c.expected);
}

TEST(MissingRuntimeDialog, TitleAndContentWithLink) {
  // The address appears twice in the content, as the link's target and as its visible text.
  const auto dialog = velix::webview::missing_runtime_dialog("https://go.example/webview2");
  EXPECT_EQ(dialog.title, "Error");
  EXPECT_EQ(dialog.content,
            "Could not find the WebView2 Runtime.\n\n"
            "Make sure it is installed or download it from "
            "<A HREF=\"https://go.example/webview2\">https://go.example/webview2</A>\n\n"
            "You may have it installed on another user account, but it is not available for this one.");
}

// The encoding after "." and the modifier after "@" are cut off first, then letter case is
// normalised: "EN_us" gives "en-US". A region is two letters or three digits, so "es_419" passes
// and "en_GBR" does not. A malformed region rejects the whole locale instead of leaving the bare
// language.
TEST(Language, LocaleToTag) {
  struct Case {
    std::string_view locale;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"en_GB.UTF-8", "en-GB"},  {"de_DE@euro", "de-DE"},    {"pt", "pt"},
      {"fr_CA", "fr-CA"},        {"ast_ES.UTF-8", "ast-ES"}, {"es_419", "es-419"},
      {"EN_us", "en-US"},        {"sr_RS@latin", "sr-RS"},   {"C", std::nullopt},
      {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},    {"", std::nullopt},
      {"english", std::nullopt}, {"e", std::nullopt},        {"en_", std::nullopt},
      {"en_G", std::nullopt},    {"en_GBR", std::nullopt},   {"1a_GB", std::nullopt},
      {".UTF-8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(velix::webview::language_tag_from_locale(c.locale), c.tag) << c.locale;
}

// The locale is the first of LC_ALL, LC_MESSAGES and LANG that isn't empty. In the LANGUAGE case
// "pt_BR" comes first, "xx_bad" is skipped for its three-letter region, and "en_GB" follows; LANG
// then adds nothing new, which leaves two tags. With no locale variable set, LANGUAGE has no
// effect either.
TEST(Language, EnvironmentPrecedence) {
  using V = std::vector<std::string>;
  struct Case {
    std::map<std::string, std::string> env;
    V expected;
  };
  const Case cases[] = {
      {{{"LANG", "en_GB.UTF-8"}}, V{"en-GB"}},
      {{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, V{"fr-FR"}},
      {{{"LC_ALL", "de_AT"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "en_GB"}}, V{"de-AT"}},
      {{{"LC_ALL", ""}, {"LANG", "en_GB"}}, V{"en-GB"}},
      // LANGUAGE lists preferences ahead of the locale, without repeats and skipping bad entries.
      {{{"LANGUAGE", "pt_BR:xx_bad:en_GB"}, {"LANG", "en_GB.UTF-8"}}, V{"pt-BR", "en-GB"}},
      // Under the C locale LANGUAGE is ignored, as gettext does.
      {{{"LANGUAGE", "fr"}, {"LANG", "C.UTF-8"}}, V{}},
      {{{"LANGUAGE", "fr"}}, V{}},
      {{}, V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(velix::webview::user_languages(env_of(c.env)), c.expected);
}

}  // namespace
