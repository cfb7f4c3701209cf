// Tests of the browser-default rules: top-level navigations, which downloads are saved, download names, spelling
// languages and the engine and toolkit variables.
#include "webview/browser_rules.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using velix::webview::check_download;
using velix::webview::engine_variables;
using velix::webview::EngineVariable;
using velix::webview::free_download_name;
using velix::webview::safe_download_name;

// The last two arguments name the app's scheme and the transport's. Either may come in its own
// form or as a host such as ipc.localhost, and that host has to match whole: ipc.localhost is
// refused, but ipc.localhost.example.com is an ordinary web page. Text that does not parse as an
// address is refused, not handed to another program.
TEST(TopLevelNavigation, WebAndAppPagesShowOtherProgramsOpenTheTransportNever) {
  using velix::webview::Navigation;
  struct Case {
    const char* url;
    Navigation expected;
  };
  const Case cases[] = {
      {"https://app.nubo.in/inbox", Navigation::show},
      {"http://example.com/", Navigation::show},
      {"velix://localhost/index.html", Navigation::show},
      {"http://velix.localhost/index.html", Navigation::show},
      {"about:blank", Navigation::show},
      {"data:text/html,<p>x", Navigation::show},
      {"blob:https://app.nubo.in/6c1e0a52", Navigation::show},
      {"file:///tmp/a.html", Navigation::show},
      {"mailto:someone@example.com?subject=Hi", Navigation::open_externally},
      {"tel:+15551234", Navigation::open_externally},
      {"smb://server/share", Navigation::open_externally},
      {"zoommtg://zoom.us/join?confno=1", Navigation::open_externally},
      {"MAILTO:someone@example.com", Navigation::open_externally},
      // Our transport's documents, in both address forms and whatever the letter case.
      {"ipc://localhost/greet", Navigation::refuse},
      {"IPC://localhost/greet", Navigation::refuse},
      {"ipc://elsewhere/greet", Navigation::refuse},
      {"ipc:greet", Navigation::refuse},
      {"http://ipc.localhost/greet", Navigation::refuse},
      {"https://IPC.localhost/greet", Navigation::refuse},
      {"http://ipc.localhost.example.com/", Navigation::show},
      {"not a url", Navigation::refuse},
      {"", Navigation::refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velix::webview::top_level_navigation(c.url, "velix", "ipc"), c.expected) << c.url;
}

// The top-level page must first belong to one of the origins in own. Then the starter, known from
// the referrer or from the origin inside a blob: address, must have the same origin as that page.
// A window showing evil.example that asks for the app's export.csv with the app's own referrer
// fails the first check, so the error names the window and not the starter.
TEST(DownloadSource, OnlyTheAppsOwnDocumentsSaveFiles) {
  // Being listed here is not enough for a starter: with the local page on show, a blob of
  // app.example is refused because it belongs to another page than the window's.
  const std::vector<std::string> own{"https://app.example/", "velix://localhost/"};
  constexpr std::string_view hosted = "https://app.example/work/7?x#y";
  constexpr std::string_view local = "velix://localhost/index.html";
  struct Case {
    std::string_view top, address;
    // A missing referrer and an empty one both leave the starter unknown. The accepted blob: cases
    // can do without it, as the address carries the origin.
    std::optional<std::string_view> referrer;
    std::string error;  // empty: saved
  };
  // Origins differ by scheme, host or port, with the default port filled in: https on port 443
  // equals https with no port, while plain http, port 8443 and a subdomain are each foreign.
  const Case cases[] = {
      // The hosted page's own: a link, an attachment from a file server it links to, a blob it made.
      {hosted, "https://app.example/export.csv", "https://app.example/work/7", ""},
      {hosted, "https://files.example/big.iso", "https://app.example/", ""},
      {hosted, "blob:https://app.example/2b5c", std::nullopt, ""},
      {local, "blob:velix://localhost/91aa", std::nullopt, ""},
      {"https://app.example:443/", "https://app.example/a", "https://app.example/", ""},
      // A foreign top-level page, whoever started it.
      {"https://evil.example/", "https://evil.example/x.exe", "https://evil.example/",
       "the window shows https://evil.example/, not a page of the app"},
      {"https://evil.example/", "https://app.example/export.csv", "https://app.example/work/7",
       "the window shows https://evil.example/, not a page of the app"},
      {"http://app.example/", "http://app.example/a", "http://app.example/",
       "the window shows http://app.example/, not a page of the app"},
      {"https://sub.app.example/", "blob:https://sub.app.example/1", std::nullopt,
       "the window shows https://sub.app.example/, not a page of the app"},
      {"https://app.example:8443/", "https://app.example:8443/a", "https://app.example:8443/",
       "the window shows https://app.example:8443/, not a page of the app"},
      // Opaque documents: the engine's error page, about:blank, data:.
      {"null", "https://app.example/a", "https://app.example/", "the window shows null, not a page of the app"},
      {"about:blank", "blob:https://app.example/1", std::nullopt,
       "the window shows about:blank, not a page of the app"},
      {"data:text/html,x", "https://app.example/a", std::nullopt,
       "the window shows data:text/html,x, not a page of the app"},
      // A cross-origin frame inside the hosted page: its blob, its link, its own navigation.
      {hosted, "blob:https://ads.example/77", std::nullopt,
       "started by https://ads.example, not by the window's page https://app.example"},
      {hosted, "https://app.example/export.csv", "https://ads.example/frame.html",
       "started by https://ads.example, not by the window's page https://app.example"},
      {local, "blob:https://app.example/1", std::nullopt,
       "started by https://app.example, not by the window's page velix://localhost"},
      // A starter nobody names: no referrer, a data: address, an opaque frame's blob.
      {hosted, "https://app.example/a", std::nullopt, "no document of the app is known to have started it"},
      {hosted, "data:text/plain,hi", std::nullopt, "no document of the app is known to have started it"},
      {hosted, "blob:null/5", std::nullopt, "no document of the app is known to have started it"},
      {hosted, "https://app.example/a", "", "no document of the app is known to have started it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.top) + " " + std::string(c.address));
    const auto checked = check_download({c.top, c.address, c.referrer}, own);
    // Success is mapped to the empty string so that one comparison covers both outcomes; error()
    // may be read only when there is no value.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
  }
}

// The result is what follows the last slash or backslash, with control characters turned into
// underscores and spaces and dots stripped from both ends, however they are mixed. If nothing is
// left, as with folder/ or three dots, the name is download.
TEST(DownloadName, SuggestedNamesBecomeOneSafeFileName) {
  struct Case {
    std::string suggested, expected;
  };
  // The UTF-8 literals are split before e.txt because a hex escape takes in every hex digit that
  // follows, and the e would become part of it.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"folder/", "download"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"...", "download"},
      {".bashrc", "bashrc"},
      {"  notes.txt . ", "notes.txt"},
      {"a\nb\tc\x7F.txt", "a_b_c_.txt"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadName, LongNamesAreCutOnACharacterBoundaryKeepingTheExtension) {
  // 150 two-byte characters: byte 193 falls inside one.
  std::string stem;
  // The stem is 300 bytes. The 7 bytes of .tar.gz leave it 193 of the 200 allowed, so the cut has
  // to fall back to 192, which is 96 whole characters.
  for (int i = 0; i < 150; ++i) stem += "\xC3\xA9";
  const std::string name = safe_download_name(stem + ".tar.gz");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with(".tar.gz")) << name;
  // Without its 7-byte extension the name is all two-byte characters, so an odd length means that
  // one was halved.
  EXPECT_EQ((name.size() - 7) % 2, 0u) << "a UTF-8 sequence was split";
}

// The suggestion is cleaned, tried as it is, then tried with (1), (2) and so on. The number goes
// before the extension: .tar.gz counts as one, v1.2.3.zip has just .zip, and README has none.
// Because cleaning comes first, ../x.txt collides with an existing x.txt.
TEST(DownloadName, TakenNamesGetTheFirstFreeNumber) {
  struct Case {
    std::string suggested;
    std::set<std::string> taken;
    std::string expected;
  };
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report (1).pdf"},
      {"report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
      // A gap is filled: numbers are not counted up from the highest one.
      {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (1).pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive (1).tar.gz"},
      {"README", {"README"}, "README (1)"},
      {"v1.2.3.zip", {"v1.2.3.zip"}, "v1.2.3 (1).zip"},
      // Names are compared as they are: case matters on Linux.
      {"Report.pdf", {"report.pdf"}, "Report.pdf"},
      {"../x.txt", {"x.txt"}, "x (1).txt"},
      {"", {"download"}, "download (1)"},
  };
  for (const auto& c : cases) {
    // The callback answers true for a name that is taken. The set's default comparator needs a
    // std::string key, hence the conversion.
    const auto name =
        free_download_name(c.suggested, [&](std::string_view n) { return c.taken.contains(std::string(n)); });
    ASSERT_TRUE(name.has_value()) << c.suggested;
    EXPECT_EQ(*name, c.expected) << c.suggested;
  }
}

// With every name taken the search must still end, and with an error, not with a name that is in
// use.
TEST(DownloadName, NoFreeNameIsAnError) {
  const auto name = free_download_name("a.txt", [](std::string_view) { return true; });
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error(), "no free file name for a.txt in the Downloads folder");
}

// The hyphen becomes an underscore, a repeated tag keeps its first place and a tag without a
// region passes unchanged.
TEST(SpellingLanguages, TagsBecomeDictionaryNamesInOrder) {
  EXPECT_EQ(velix::webview::spelling_languages({"de-CH", "en-US", "de-CH", "fr"}),
            (std::vector<std::string>{"de_CH", "en_US", "fr"}));
  EXPECT_TRUE(velix::webview::spelling_languages({}).empty());
}

// Two independent rules add entries: no GPU brings the compositing and GDK_GL settings, the nvidia
// flag brings the DMABUF one, and both together give all three in that order. A variable the user
// has set is left out even if its value is the one wanted.
TEST(EngineVariables, FollowTheMachineAndLeaveWhatTheUserSetAlone) {
  const EngineVariable compositing{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
  const EngineVariable toolkit_gl{"GDK_GL", "disable"};
  const EngineVariable dmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
  struct Case {
    bool gpu;
    bool nvidia;
    std::map<std::string, std::string, std::less<>> user;
    std::vector<EngineVariable> expected;
  };
  const Case cases[] = {
      {true, false, {}, {}},
      {false, false, {}, {compositing, toolkit_gl}},
      // Set either way, even empty, a variable is the user's.
      {false, false, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, {toolkit_gl}},
      {false, false, {{"GDK_GL", ""}}, {compositing}},
      {true, true, {}, {dmabuf}},
      {true, true, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {}},
      {true, true, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"GDK_GL", "disable"}}, {}},
      {false, true, {}, {compositing, toolkit_gl, dmabuf}},
  };
  for (const auto& c : cases) {
    // Unset and empty must stay apart: nullopt lets the rule set the variable, while an empty
    // string counts as the user's choice. With GDK_GL empty and no GPU, just the compositing entry
    // remains.
    const auto env = [&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.user.find(name);
      return found == c.user.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(engine_variables(c.gpu, c.nvidia, env), c.expected) << c.gpu << " " << c.nvidia << " " << c.user.size();
  }
}

}  // namespace
