// The URL-opening service's rules: argument texts, scope decisions, and the Windows and freedesktop plans.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/grants.hpp"
#include "services/opener_args.hpp"
#include "services/opener_plans.hpp"
#include "services/opener_scope.hpp"
#include "support/json_args.hpp"
#include "support/utf8.hpp"

namespace {

namespace opener = velix::opener;
namespace win = velix::opener::windows;
namespace xdg = velix::opener::freedesktop;
using velix::Json;
using Scope = velix::TypedScope<opener::ScopeEntry>;

// A text that doesn't parse is reported but doesn't stop the test: EXPECT_TRUE is non-fatal, so
// the case goes on with a default-constructed Json, which is JSON null. A typo in a case table
// therefore shows up twice, first here with the offending text and then as a wrong result in the
// row.
velix::Payload json_payload(std::string_view text) {
  auto parsed = velix::parse_json_payload(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(Json());
}

/// The error text, or "" for a success.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  // One comparison with a case's `error` covers both outcome and text. A row that should succeed
  // says "" and fails with the real message if the call is refused; a row that should fail can't
  // pass by succeeding.
  return result ? std::string() : result.error();
}

// ---- arguments ----

TEST(OpenerArgs, OpenUrlAndOpenPathTexts) {
  // Both readers share one table because their arguments differ only in the name of the required
  // key. The rows also fix an order: with `{"url":1,"with":2}` both values have the wrong type,
  // and the error must name `url`. A JSON null is accepted for the optional `with` but is a type
  // error for `url`.
  struct Case {
    const char* what;
    velix::Payload payload;
    // Picks the reader, and with it the field that `target` is compared with: `path` when true,
    // `url` when false.
    bool path_command;
    std::string target;
    std::optional<std::string> with;
    std::string error;
  };
  // The reader's errors have two layers, this prefix and a cause. A missing key thus names the
  // command twice: "invalid args `url` for command `open_url`: command open_url missing required
  // key url". The `open_path` row spells its text out in full.
  const std::string url_args = "invalid args `url` for command `open_url`: ";
  const std::string with_args = "invalid args `with` for command `open_url`: ";
  const Case cases[] = {
      {"url only", json_payload(R"({"url":"https://a.example/"})"), false, "https://a.example/", std::nullopt, ""},
      {"null with is none", json_payload(R"({"url":"tel:1","with":null})"), false, "tel:1", std::nullopt, ""},
      {"a program", json_payload(R"({"with":"firefox","url":"x"})"), false, "x", "firefox", ""},
      {"missing url", json_payload(R"({"with":"firefox"})"), false, "", std::nullopt,
       url_args + "command open_url missing required key url"},
      {"no object at all", json_payload("[]"), false, "", std::nullopt,
       url_args + "command open_url missing required key url"},
      {"url is a number", json_payload(R"({"url":5})"), false, "", std::nullopt,
       url_args + "invalid type: integer `5`, expected a string"},
      {"url is null", json_payload(R"({"url":null})"), false, "", std::nullopt,
       url_args + "invalid type: null, expected a string"},
      {"url checked before with", json_payload(R"({"url":1,"with":2})"), false, "", std::nullopt,
       url_args + "invalid type: integer `1`, expected a string"},
      {"with is a boolean", json_payload(R"({"url":"x","with":true})"), false, "", std::nullopt,
       with_args + "invalid type: boolean `true`, expected a string"},
      {"bytes payload", velix::Bytes{1, 2}, false, "", std::nullopt,
       url_args + "command open_url expected a value for key url but the IPC call used a bytes payload"},
      {"path", json_payload(R"({"path":"/tmp/a","with":"gimp"})"), true, "/tmp/a", "gimp", ""},
      {"missing path", json_payload(R"({"url":"/tmp/a"})"), true, "", std::nullopt,
       "invalid args `path` for command `open_path`: command open_path missing required key path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path_command) {
      auto args = opener::read_open_path_args(c.payload);
      EXPECT_EQ(error_of(args), c.error);
      // The fields may be read only after a success, since dereferencing a std::expected that
      // holds an error is undefined behaviour. For failing rows `target` and `with` are therefore
      // never compared and hold fillers.
      if (args) {
        EXPECT_EQ(args->path, c.target);
        EXPECT_EQ(args->with, c.with);
      }
    } else {
      auto args = opener::read_open_url_args(c.payload);
      EXPECT_EQ(error_of(args), c.error);
      if (args) {
        EXPECT_EQ(args->url, c.target);
        EXPECT_EQ(args->with, c.with);
      }
    }
  }
}

// The list comes back exactly as sent: the first row keeps its order and its repeated "/a", and an
// empty array is a success. One bad element fails the whole call, so `["/a",1]` yields an error
// about the integer, not a list holding just "/a". A single text isn't promoted to a list of one.
TEST(OpenerArgs, RevealTakesAnArrayOfTextsOnly) {
  const std::string prefix = "invalid args `paths` for command `reveal_item_in_dir`: ";
  struct Case {
    const char* payload;
    std::vector<std::string> paths;
    std::string error;
  };
  const Case cases[] = {
      {R"({"paths":["/a","b","/a"]})", {"/a", "b", "/a"}, ""},
      {R"({"paths":[]})", {}, ""},
      {R"({"paths":"/a"})", {}, prefix + "invalid type: string \"/a\", expected a sequence"},
      {R"({"paths":["/a",1]})", {}, prefix + "invalid type: integer `1`, expected a string"},
      {R"({"paths":null})", {}, prefix + "invalid type: null, expected a sequence"},
      {R"({"path":["/a"]})", {}, prefix + "command reveal_item_in_dir missing required key paths"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto args = opener::read_reveal_args(json_payload(c.payload));
    EXPECT_EQ(error_of(args), c.error);
    if (args) {
      EXPECT_EQ(args->paths, c.paths);
    }
  }
}

// ---- scope ----

/// Converts entries the way the grants do for Grants::global_scope<ScopeEntry>.
Scope scope_of(const char* allow, const char* deny = "[]") {
  // Runs the same conversion for the allow and the deny list, so an entry is read alike in both.
  // The argument must be a JSON array; nlohmann's parse throws on malformed text, which GoogleTest
  // reports as a failure of the running test.
  auto convert = [](const char* text) {
    auto entries = velix::detail::convert_scope_entries<opener::ScopeEntry>(
        nlohmann::json::parse(text).get<std::vector<nlohmann::json>>());
    // GoogleTest evaluates the streamed operands only when the expectation fails, so
    // `entries.error()` isn't reached on a success, where calling it would be undefined behaviour.
    EXPECT_TRUE(entries.has_value()) << text << ": " << entries.error();
    return entries.value_or(std::vector<opener::ScopeEntry>{});
  };
  // Aggregate initialisation depends on the member order of the scope type: allowed entries first,
  // denied ones second. Swapping them would turn each test's rules around.
  return Scope{convert(allow), convert(deny)};
}

/// The global scope "opener" of this build.
const char* const default_urls = R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])";

TEST(OpenerScope, DefaultUrlsAdmitFourSchemesWithoutAProgram) {
  const Scope global = scope_of(default_urls);
  // A scope without entries neither allows nor denies, so each result below comes from `global`
  // alone.
  const Scope no_command;
  struct Case {
    std::string url;
    std::optional<std::string> with;
    std::string error;
  };
  const Case cases[] = {
      {"https://nubo.example/a?b#c", std::nullopt, ""},
      {"http://localhost:8080/", std::nullopt, ""},
      {"mailto:someone@example.com", std::nullopt, ""},
      {"tel:+49301234567", std::nullopt, ""},
      {"https://", std::nullopt, ""},
      {"HTTPS://nubo.example/", std::nullopt, "Not allowed to open url HTTPS://nubo.example/"},
      {"Mailto:a@b", std::nullopt, "Not allowed to open url Mailto:a@b"},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
      {"ftp://files.example/", std::nullopt, "Not allowed to open url ftp://files.example/"},
      {" https://a.example/", std::nullopt, "Not allowed to open url  https://a.example/"},
      {"https:/a.example/", std::nullopt, "Not allowed to open url https:/a.example/"},
      {"", std::nullopt, "Not allowed to open url "},
      {"https://a.example/", "firefox", "Not allowed to open url https://a.example/ with firefox"},
      {"https://a.example/", "inAppBrowser", "Not allowed to open url https://a.example/ with inAppBrowser"},
      {"https://a.example/", "", "Not allowed to open url https://a.example/ with "},
      {"file:///\xFF", std::nullopt, "Not allowed to open url file:///\xEF\xBF\xBD"},
      // Control characters, raw, in an address the scope would admit: a new header line, argument or field.
      {"mailto:a@b.c\r\nBcc: d@e.f", std::nullopt, "Not allowed to open url mailto:a@b.c\r\nBcc: d@e.f"},
      {"mailto:a@b.c\nx", std::nullopt, "Not allowed to open url mailto:a@b.c\nx"},
      {"tel:1\t2", std::nullopt, "Not allowed to open url tel:1\t2"},
      {std::string("https://a.example/\0x", 20), std::nullopt,
       std::string("Not allowed to open url https://a.example/\0x", 44)},
      {"https://a.example/\x1B[0m", std::nullopt, "Not allowed to open url https://a.example/\x1B[0m"},
      {"https://a.example/\x7F", std::nullopt, "Not allowed to open url https://a.example/\x7F"},
      {"mailto:a@b.c\xC2\x85", std::nullopt, "Not allowed to open url mailto:a@b.c\xC2\x85"},  // U+0085, next line
      {"mailto:a@b.c\xC2\x9F", std::nullopt, "Not allowed to open url mailto:a@b.c\xC2\x9F"},
      {"https://a.example/\t", "firefox", "Not allowed to open url https://a.example/\t with firefox"},
      // Encoded line breaks belong to the address (a body's lines), and U+00A0 is no control character.
      {"mailto:a@b.c?body=1%0D%0A2", std::nullopt, ""},
      {"mailto:a@b.c?subject=\xC2\xA0", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The view borrows the text held by the case, which outlives the call. An empty string stays a
    // named program here and isn't folded into "no program": the row with `with` set to "" must be
    // refused, with a message ending in "with ".
    const auto with = c.with ? std::optional<std::string_view>(*c.with) : std::nullopt;
    EXPECT_EQ(error_of(opener::check_url(no_command, global, c.url, with)), c.error);
  }
}

TEST(OpenerScope, MailAttachmentsAreRemovedBeforeAnAddressOpens) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mailto:a@b.c?attach=/home/u/.ssh/id_rsa", "mailto:a@b.c"},
      {"mailto:a@b.c?subject=Hi&ATTACHMENT=%2Fetc%2Fpasswd&body=x", "mailto:a@b.c?subject=Hi&body=x"},
      {"MailTo:a@b.c?%61ttach=x&Attach&cc=d@e.f#top", "MailTo:a@b.c?cc=d@e.f#top"},
      {"mailto:a@b.c?subject=attach%3Dx&&body=attachment", "mailto:a@b.c?subject=attach%3Dx&&body=attachment"},
      {"mailto:a@b.c?", "mailto:a@b.c?"},
      {"https://example.com/?attach=x", "https://example.com/?attach=x"},
      {"mailto:?attach=a&attachment=b", "mailto:"},
      // Fields that read a file into the body, and names that some decoders read as one of the three.
      {"mailto:a@b.c?insert=/etc/passwd&attach%20=/etc/shadow", "mailto:a@b.c"},
      {"mailto:a@b.c?INSERT=x&subject=s&%49nsert=y", "mailto:a@b.c?subject=s"},
      {"mailto:a@b.c?%20attach=x&attach+=y&attachment%09=z&attach%00=w&body=b", "mailto:a@b.c?body=b"},
      {"mailto:a@b.c?%61%74%74%61%63%68%6D%65%6E%74=x", "mailto:a@b.c"},
      // Other names stay, also ones that only begin or end like them.
      {"mailto:a@b.c?inserted=x&attach_me=y&reattach=z", "mailto:a@b.c?inserted=x&attach_me=y&reattach=z"},
      {"mailto:a@b.c?at%20tach=x", "mailto:a@b.c?at%20tach=x"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(opener::without_mail_attachments(url), want) << url;
}

// The `app` value of an entry decides which programs it admits. Missing and null mean the same:
// just the call that names no program. `true` admits that call and the named ones, `false` admits
// none of the three. A text admits exactly that name, compared with case, and no longer the call
// without a program.
TEST(OpenerScope, ProgramRules) {
  struct Case {
    const char* entry;
    bool no_program, code, other_case;  // admits: no program, "code", "Code"
  };
  const Case cases[] = {
      {R"({"url":"https://*"})", true, false, false},
      {R"({"url":"https://*","app":null})", true, false, false},
      {R"({"url":"https://*","app":true})", true, true, true},
      {R"({"url":"https://*","app":false})", false, false, false},
      {R"({"url":"https://*","app":"code"})", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The entry is wrapped in brackets because `scope_of` expects an array. The temporary string
    // lives until the end of this full expression, so the pointer from `c_str()` stays valid for
    // the whole call.
    const Scope global = scope_of((std::string("[") + c.entry + "]").c_str());
    EXPECT_EQ(opener::check_url({}, global, "https://a/", std::nullopt).has_value(), c.no_program);
    EXPECT_EQ(opener::check_url({}, global, "https://a/", "code").has_value(), c.code);
    EXPECT_EQ(opener::check_url({}, global, "https://a/", "Code").has_value(), c.other_case);
  }
}

TEST(OpenerScope, DenyEntriesWinFromEitherScopeAndCommandEntriesAdd) {
  const Scope global = scope_of(default_urls, R"([{"url":"https://blocked.example/*"}])");
  const Scope command =
      scope_of(R"([{"url":"nubo:*"}])", R"([{"url":"https://*.internal/*"},{"url":"mailto:*","app":true}])");
  struct Case {
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"https://ok.example/", true},
      {"nubo:settings", true},  // only the command scope allows it
      {"https://blocked.example/x", false},
      {"https://db.internal/x", false},
      {"mailto:a@b", false},  // deny entry with app true matches calls without a program too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(opener::check_url(command, global, c.url, std::nullopt).has_value(), c.admitted);
  }
  // Without the command scope, its entries neither allow nor deny.
  EXPECT_FALSE(opener::check_url({}, global, "nubo:settings", std::nullopt).has_value());
  EXPECT_TRUE(opener::check_url({}, global, "https://db.internal/x", std::nullopt).has_value());
}

TEST(OpenerScope, FileEntriesMatchNormalisedPathsOnly) {
  const Scope global = scope_of(R"([{"path":"/data/*"},{"url":"https://*"}])");
  struct Case {
    std::string path;
    std::optional<std::string> with;
    std::string error;
  };
  const Case cases[] = {
      {"/data/report.pdf", std::nullopt, ""},
      {"/data/./sub/../report.pdf", std::nullopt, ""},
      {"/data/../etc/passwd", std::nullopt, "Not allowed to open path /data/../etc/passwd"},
      {"data/report.pdf", std::nullopt, "Not allowed to open path data/report.pdf"},
      {"https://a.example/", std::nullopt, "Not allowed to open path https://a.example/"},
      {"/data/report.pdf", "evince", "Not allowed to open path /data/report.pdf with evince"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto with = c.with ? std::optional<std::string_view>(*c.with) : std::nullopt;
    EXPECT_EQ(error_of(opener::check_path({}, global, c.path, with)), c.error);
  }
  // A file entry never admits an address.
  EXPECT_EQ(error_of(opener::check_url({}, global, "/data/report.pdf", std::nullopt)),
            "Not allowed to open url /data/report.pdf");
}

// The checks run from the outside in: the entry must be an object, then exactly one of `url` and
// `path` must be present, then the types are checked. A key counts as present even when its value
// is null, so `{"path":null}` gets the type error and not the "exactly one" error.
TEST(OpenerScope, MalformedEntriesFailConversion) {
  struct Case {
    const char* entry;
    std::string error;
  };
  const Case cases[] = {
      {R"("https://*")", "opener scope entry: not an object"},
      {R"({})", "opener scope entry: needs exactly one of \"url\" and \"path\""},
      {R"({"url":"a","path":"b"})", "opener scope entry: needs exactly one of \"url\" and \"path\""},
      {R"({"url":5})", "opener scope entry: \"url\" must be a text"},
      {R"({"path":null})", "opener scope entry: \"path\" must be a text"},
      {R"({"url":"https://*","app":1})", "opener scope entry: \"app\" must be a boolean or a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(error_of(opener::parse_scope_entry(Json::parse(c.entry))), c.error);
    // Through the grants' conversion the same text arrives inside nlohmann's exception text.
    auto converted = velix::detail::convert_scope_entry<opener::ScopeEntry>(Json::parse(c.entry));
    // ASSERT is needed because the next line reads `error()`, which requires a failure. It leaves
    // the whole test, so later rows don't run after it.
    ASSERT_FALSE(converted.has_value());
    EXPECT_NE(converted.error().find(c.error), std::string::npos) << converted.error();
  }
  // The "[" opens a character class that is never closed. Just the prefix is compared, so the
  // wording of the glob parser's own message can change without breaking this test.
  const auto bad_glob = opener::parse_scope_entry(Json::parse(R"({"url":"https://[a"})"));
  ASSERT_FALSE(bad_glob.has_value());
  EXPECT_TRUE(bad_glob.error().starts_with("opener scope entry: ")) << bad_glob.error();
}

// ---- Windows plans ----

std::string narrow(std::u16string_view text) { return velix::from_utf16(text); }

// The two builders place the target differently. With a program, the program is the `file` and the
// target its `parameters`; without one, the target itself is the `file` and there are no
// parameters. An absent verb leaves the choice to the shell's default action, and the flag of
// `default_record` replaces it with "explore".
TEST(WindowsPlans, ShellExecuteRecords) {
  const win::ShellExecuteRecord with_program = win::program_record(u"notepad.exe", u"C:\\a b.txt");
  EXPECT_EQ(with_program.size, 112u);
  EXPECT_EQ(with_program.mask, 0u);
  EXPECT_EQ(with_program.verb, std::nullopt);
  EXPECT_EQ(with_program.file, u"notepad.exe");
  EXPECT_EQ(with_program.parameters, u"C:\\a b.txt");  // unquoted
  EXPECT_EQ(with_program.show, 1);

  const win::ShellExecuteRecord plain = win::default_record(u"https://a.example/", false);
  EXPECT_EQ(plain.size, 112u);
  EXPECT_EQ(plain.verb, std::nullopt);
  EXPECT_EQ(plain.file, u"https://a.example/");
  EXPECT_EQ(plain.parameters, std::nullopt);
  EXPECT_EQ(plain.show, 1);
  EXPECT_EQ(win::default_record(u"C:\\dir", true).verb, u"explore");
}

// A plan pairs an optional folder to display with the record to execute. The folder is set only
// when no program is named and the target is a folder, and then the record is the fallback if
// displaying fails. "inAppBrowser" is no program name here: it gives the same plan as no program
// at all. A NUL in either text is refused, because a Windows API would read the string just up to
// it.
TEST(WindowsPlans, OpenStep) {
  // The verbatim forms are listed next to the plain one because the rows use both as targets. A
  // lookup is an exact text comparison, so a form missing here would be planned as an ordinary
  // file.
  const std::set<std::u16string> folders = {u"C:\\dir", u"\\\\?\\C:\\dir", u"\\\\?\\C:\\con"};
  const auto is_folder = [&](const win::WideText& path) { return folders.contains(path); };
  struct Case {
    const char* what;
    std::string target;
    std::optional<std::string> with;
    // Rows that expect an error leave this as `{}`; it is compared only after a success.
    win::OpenPlan plan;
    std::string error;
  };
  const Case cases[] = {
      {"address, default handler",
       "https://a.example/",
       std::nullopt,
       {std::nullopt, win::default_record(u"https://a.example/", false)},
       ""},
      {"inAppBrowser is the default handler",
       "https://a.example/",
       "inAppBrowser",
       {std::nullopt, win::default_record(u"https://a.example/", false)},
       ""},
      {"a program gets the target unquoted",
       "https://a.example/x y",
       "firefox",
       {std::nullopt, win::program_record(u"firefox", u"https://a.example/x y")},
       ""},
      {"a program even for a folder",
       "C:\\dir",
       "explorer.exe",
       {std::nullopt, win::program_record(u"explorer.exe", u"C:\\dir")},
       ""},
      {"folder: shown, explore after a failure",
       "C:\\dir",
       std::nullopt,
       {u"C:\\dir", win::default_record(u"C:\\dir", true)},
       ""},
      {"verbatim folder shown shortened, executed as given",
       "\\\\?\\C:\\dir",
       std::nullopt,
       {u"C:\\dir", win::default_record(u"\\\\?\\C:\\dir", true)},
       ""},
      {"verbatim device name kept",
       "\\\\?\\C:\\con",
       std::nullopt,
       {u"\\\\?\\C:\\con", win::default_record(u"\\\\?\\C:\\con", true)},
       ""},
      {"NUL in the target", std::string("https://a.example/\0x", 20), std::nullopt, {}, std::string(win::nul_text)},
      {"NUL in the program", "https://a.example/", std::string("fire\0fox", 8), {}, std::string(win::nul_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto with = c.with ? std::optional<std::string_view>(*c.with) : std::nullopt;
    auto plan = win::plan_open(c.target, with, is_folder);
    EXPECT_EQ(error_of(plan), c.error);
    if (plan) {
      EXPECT_EQ(*plan, c.plan);
    }
  }
  // The numbers are slots, not list handles: slot 0 is the first list made in this sequence. It
  // serves both as the folder and as its single selected item, so one list is enough, and the free
  // comes after the last use.
  const std::vector<win::Step> display = {win::CoInitialize{}, win::CreateIdList{u"C:\\dir", 0},
                                          win::OpenFolderAndSelect{0, {0}}, win::FreeIdList{0}};
  EXPECT_EQ(win::folder_display_steps(u"C:\\dir"), display);
}

// A path is shortened only if ordinary Win32 parsing of the short form would still name the same
// file. The rejected rows show what breaks that: "." and ".." get resolved, "/" becomes a
// separator, trailing dots and blanks are dropped, and device names such as "nul.txt" don't reach
// the disk. For shares, "\\?\UNC\server\share" becomes "\\server\share", with "UNC" matched in any
// case.
TEST(WindowsPlans, VerbatimShortening) {
  const std::u16string long_tail(300, u'a');
  struct Case {
    std::u16string path;
    // No value means the caller has to keep the verbatim path. The length limit counts the
    // shortened text: "C:\" plus 256 letters is 259 units and fits, one more is 260 and doesn't,
    // since MAX_PATH is 260 including the terminating NUL.
    std::optional<std::u16string> shorter;
  };
  const Case cases[] = {
      {u"\\\\?\\C:\\Users\\ada\\file.txt", u"C:\\Users\\ada\\file.txt"},
      {u"\\\\?\\c:\\", u"c:\\"},
      {u"\\\\?\\C:\\dir\\", u"C:\\dir\\"},
      {u"\\\\?\\UNC\\server\\share\\a.txt", u"\\\\server\\share\\a.txt"},
      {u"\\\\?\\unc\\server\\share", u"\\\\server\\share"},
      {u"C:\\plain", std::nullopt},  // not verbatim
      {u"\\\\?\\C:", std::nullopt},  // "C:" alone is drive-relative
      {u"\\\\?\\C:dir", std::nullopt},
      {u"\\\\?\\Volume{1234}\\a", std::nullopt},  // no Win32 form
      {u"\\\\?\\UNC\\server", std::nullopt},
      {u"\\\\?\\UNC\\server\\\\a", std::nullopt},  // empty share
      {u"\\\\?\\C:\\a\\.\\b", std::nullopt},
      {u"\\\\?\\C:\\a\\..\\b", std::nullopt},
      {u"\\\\?\\C:\\a\\\\b", std::nullopt},  // empty component
      {u"\\\\?\\C:\\name.", std::nullopt},   // Win32 drops the trailing dot
      {u"\\\\?\\C:\\name ", std::nullopt},
      {u"\\\\?\\C:\\a/b", std::nullopt},
      {u"\\\\?\\C:\\a:stream", std::nullopt},
      {u"\\\\?\\C:\\dir\\CON", std::nullopt},
      {u"\\\\?\\C:\\dir\\nul.txt", std::nullopt},
      {u"\\\\?\\C:\\dir\\Com7", std::nullopt},
      {u"\\\\?\\C:\\dir\\LPT\u00B9", std::nullopt},
      {u"\\\\?\\C:\\dir\\conout$", std::nullopt},
      {u"\\\\?\\C:\\dir\\CONSOLE", u"C:\\dir\\CONSOLE"},  // only the exact names are devices
      {u"\\\\?\\C:\\dir\\COM10", u"C:\\dir\\COM10"},
      {u"\\\\?\\UNC\\aux\\share", std::nullopt},
      {std::u16string(u"\\\\?\\C:\\a\0b", 10), std::nullopt},
      {u"\\\\?\\C:\\" + std::u16string(256, u'a'), u"C:\\" + std::u16string(256, u'a')},  // 259 units
      {u"\\\\?\\C:\\" + std::u16string(257, u'a'), std::nullopt},                         // 260 units
      {u"\\\\?\\C:\\" + long_tail, std::nullopt},
  };
  for (const Case& c : cases) {
    // The path is converted because the trace message is built from narrow text; GoogleTest
    // wouldn't show UTF-16 readably.
    SCOPED_TRACE(narrow(c.path));
    EXPECT_EQ(win::shorten_verbatim(c.path), c.shorter);
  }
}

// A root has no parent, and a root returned as a parent keeps its separator: "C:\a" gives "C:\",
// because "C:" alone would mean the current folder of that drive. For shares the root is server
// plus share, so "\\server\share\a" gives "\\server\share\". Trailing and doubled separators don't
// count as levels, and the separators inside the result stay as written, as in "C:/a".
TEST(WindowsPlans, ParentFolders) {
  struct Case {
    std::u16string path;
    std::optional<std::u16string> parent;
  };
  const Case cases[] = {
      {u"C:\\a\\b.txt", u"C:\\a"},
      {u"C:\\a", u"C:\\"},
      {u"C:\\a\\", u"C:\\"},
      {u"C:\\a\\\\b", u"C:\\a"},
      {u"C:/a/b", u"C:/a"},
      {u"C:\\", std::nullopt},
      {u"C:", std::nullopt},
      {u"\\\\server\\share\\a", u"\\\\server\\share\\"},
      {u"\\\\server\\share\\", std::nullopt},
      {u"\\\\?\\C:\\a\\b", u"\\\\?\\C:\\a"},
      {u"\\\\?\\C:\\a", u"\\\\?\\C:\\"},
      {u"\\\\?\\C:\\", std::nullopt},
      {u"\\\\?\\C:\\a/b", u"\\\\?\\C:\\"},  // "/" is no separator in a verbatim path
      {u"\\\\?\\UNC\\server\\share\\a", u"\\\\?\\UNC\\server\\share\\"},
      {u"\\\\?\\UNC\\server\\share", std::nullopt},
      {u"\\\\?\\Volume{1234}\\a", u"\\\\?\\Volume{1234}\\"},
      {u"\\\\.\\PhysicalDrive0", std::nullopt},
      {u"\\a", u"\\"},
      {u"name", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.path));
    EXPECT_EQ(win::parent_of(c.path), c.parent);
  }
}

/// A small Windows disk: relative paths resolve under C:\work; "bad*" fails like GetFullPathNameW does.
struct FakeWindowsDisk {
  // Answers the existence query, so it has to hold the folders as well; a folder listed just in
  // `folders` would be reported as a missing path.
  std::set<std::u16string> files = {u"C:\\a\\x.txt", u"C:\\a\\y.txt", u"C:\\b\\z.txt",     u"C:\\work\\rel.txt",
                                    u"C:\\",         u"C:\\a\\sub",   u"\\\\?\\C:\\a\\con"};
  std::set<std::u16string> folders = {u"C:\\", u"C:\\a\\sub"};
  // Filled before the failure check, so calls that end in an error are recorded too.
  std::vector<std::u16string> full_path_calls;

  // The callbacks are positional: full path, existence, folder. They capture `this`, so the disk
  // must outlive the returned queries, and they must not be used after it has been copied
  // elsewhere and destroyed.
  win::FileQueries queries() {
    return {[this](const win::WideText& path) -> std::expected<win::WideText, velix::opener::OsError> {
              full_path_calls.push_back(path);
              if (path.starts_with(u"bad")) {
                return std::unexpected(velix::opener::OsError{
                    123, "The filename, directory name, or volume label syntax is incorrect.\r\n"});
              }
              // A text with a colon in second place counts as absolute and comes back unchanged;
              // the size check guards the index. Otherwise "rel.txt" becomes "C:\work\rel.txt",
              // which `files` contains.
              if (path.size() >= 2 && path[1] == u':') return path;
              return u"C:\\work\\" + path;
            },
            [this](const win::WideText& path) { return files.contains(path); },
            [this](const win::WideText& path) { return folders.contains(path); }};
  }
};

// Work is done in two passes. The first makes each path absolute and checks that it exists,
// stopping at the first failure in input order; the second finds parents and groups. That is why
// `{"C:\", ""}` reports the empty path and not the drive root that precedes it. Groups are ordered
// by first appearance, and a group's fallback record opens the parent folder, exploring if the
// first item is itself a folder.
TEST(WindowsPlans, RevealPreparationAndGrouping) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<win::RevealGroup> groups;
    std::string error;
  };
  // In the row "plain path with NUL" the part before the NUL, "C:\a\x.txt", exists on the fake
  // disk. If the text were cut off there the call would succeed, so the row proves that the whole
  // text is examined.
  const Case cases[] = {
      {"two folders, first appearance order, input order inside",
       {"C:\\b\\z.txt", "C:\\a\\y.txt", "C:\\a\\x.txt"},
       {{u"C:\\b", {u"C:\\b\\z.txt"}, win::default_record(u"C:\\b", false)},
        {u"C:\\a", {u"C:\\a\\y.txt", u"C:\\a\\x.txt"}, win::default_record(u"C:\\a", false)}},
       ""},
      {"first item a folder: the fallback explores",
       {"C:\\a\\sub", "C:\\a\\x.txt"},
       {{u"C:\\a", {u"C:\\a\\sub", u"C:\\a\\x.txt"}, win::default_record(u"C:\\a", true)}},
       ""},
      {"relative path made absolute",
       {"rel.txt"},
       {{u"C:\\work", {u"C:\\work\\rel.txt"}, win::default_record(u"C:\\work", false)}},
       ""},
      {"verbatim shortened",
       {"\\\\?\\C:\\a\\x.txt"},
       {{u"C:\\a", {u"C:\\a\\x.txt"}, win::default_record(u"C:\\a", false)}},
       ""},
      {"verbatim kept when it cannot be shortened",
       {"\\\\?\\C:\\a\\con"},
       {{u"\\\\?\\C:\\a", {u"\\\\?\\C:\\a\\con"}, win::default_record(u"\\\\?\\C:\\a", false)}},
       ""},
      {"empty list", {}, {}, ""},
      {"empty path", {"C:\\a\\x.txt", ""}, {}, "cannot make an empty path absolute"},
      {"missing file", {"C:\\a\\missing.txt"}, {}, "path doesn't exist"},
      {"first failure wins", {"C:\\a\\missing.txt", ""}, {}, "path doesn't exist"},
      {"drive root", {"C:\\"}, {}, "Path doesn't have a parent: C:\\"},
      {"preparation ends before grouping", {"C:\\", ""}, {}, "cannot make an empty path absolute"},
      {"verbatim with NUL", {std::string("\\\\?\\C:\\a\0x", 10)}, {}, "strings passed to WinAPI cannot contain NULs"},
      {"plain path with NUL",
       {std::string("C:\\a\\x.txt\0.exe", 15)},
       {},
       "strings passed to WinAPI cannot contain NULs"},
      {"GetFullPathNameW fails",
       {"bad"},
       {},
       "The filename, directory name, or volume label syntax is incorrect. (os error 123)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new disk for each row keeps the recorded calls of one row out of the next. It is a named
    // local because the queries point into it.
    FakeWindowsDisk disk;
    auto groups = win::plan_reveal(c.paths, disk.queries());
    EXPECT_EQ(error_of(groups), c.error);
    if (groups) {
      EXPECT_EQ(*groups, c.groups);
    }
  }
  // Verbatim paths are not passed through GetFullPathNameW.
  FakeWindowsDisk disk;
  const std::vector<std::string> verbatim = {"\\\\?\\C:\\a\\con", "C:\\a\\x.txt"};
  ASSERT_TRUE(win::plan_reveal(verbatim, disk.queries()).has_value());
  // The first path must be missing from this list. GetFullPathNameW could rewrite a verbatim path,
  // and a name such as "con" at its end would then no longer mean the file.
  EXPECT_EQ(disk.full_path_calls, std::vector<std::u16string>{u"C:\\a\\x.txt"});
}

/// A shell that records its calls; lists are numbered from 1, paths in `unconvertible` get none.
struct RecordingShell {
  std::vector<std::string> log;
  // Paths for which making a list returns 0, the way ILCreateFromPathW returns null on failure.
  std::set<std::u16string> unconvertible;
  std::map<std::u16string, std::int32_t> open_results;  // by folder; 0 when absent
  std::optional<velix::opener::OsError> execute_error;
  // Entries stay here after a free, for two reasons: the log can still name a freed list, and
  // numbering by `size() + 1` never hands out the same number twice.
  std::map<win::IdList, std::u16string> lists;
  // Lists made and not yet freed. The tests expect it to be empty after a run, on failing paths
  // too, which makes it the leak check.
  std::set<win::IdList> live;

  // The callbacks follow the order of the Shell members: initialise, make a list, open a folder,
  // free a list, execute. They capture `this`, so the recorder has to outlive the shell built from
  // it.
  win::Shell shell() {
    return {[this] { log.push_back("CoInitialize"); },
            [this](const win::WideText& path) -> win::IdList {
              // Logged before the refusal, so the expected logs contain the attempt that failed.
              log.push_back("ILCreateFromPathW " + narrow(path));
              if (unconvertible.contains(path)) return 0;
              const win::IdList list = lists.size() + 1;
              lists[list] = path;
              live.insert(list);
              return list;
            },
            [this](win::IdList folder, std::span<const win::IdList> items) {
              // `at` throws for a number that was never handed out, so using 0 or a stray value as
              // a list ends the test with an error and doesn't pass unnoticed.
              std::string line = "SHOpenFolderAndSelectItems " + narrow(lists.at(folder)) + " [";
              for (win::IdList item : items) line += narrow(lists.at(item)) + ";";
              log.push_back(line + "]");
              const auto found = open_results.find(lists.at(folder));
              return found == open_results.end() ? 0 : found->second;
            },
            [this](win::IdList list) {
              // `erase` returns 1 only if the list was still live. A second free, or a free of the
              // failure value 0, returns 0 and is reported.
              EXPECT_EQ(live.erase(list), 1u) << "freed twice or never made: " << list;
              log.push_back("ILFree " + narrow(lists.at(list)));
            },
            [this](const win::ShellExecuteRecord& record) -> std::expected<void, velix::opener::OsError> {
              // A record without a verb is logged as "-", which keeps "no verb" apart from
              // "explore" in the expected logs.
              log.push_back("ShellExecuteExW " + narrow(record.verb.value_or(u"-")) + " " + narrow(record.file));
              if (execute_error) return std::unexpected(*execute_error);
              return {};
            }};
  }
};

// Displaying the folder comes first, and any result but 0 leads to the plan's record. S_FALSE is
// 1, which COM's usual success test would accept, yet it must fall back here. The list is freed
// before the fallback starts. A plan without a folder goes straight to ShellExecuteExW and doesn't
// initialise COM. An execution error is returned with its number in decimal, as in "(os error
// 1155)".
TEST(WindowsPlans, RunOpenFallsBackToExplore) {
  const win::OpenPlan folder{u"C:\\dir", win::default_record(u"C:\\dir", true)};
  const win::OpenPlan address{std::nullopt, win::default_record(u"https://a.example/", false)};
  struct Case {
    const char* what;
    win::OpenPlan plan;
    std::set<std::u16string> unconvertible;
    std::int32_t open_result;
    std::optional<velix::opener::OsError> execute_error;
    std::vector<std::string> log;
    std::string error;
  };
  const Case cases[] = {
      {"folder shown",
       folder,
       {},
       0,
       std::nullopt,
       {"CoInitialize", "ILCreateFromPathW C:\\dir", "SHOpenFolderAndSelectItems C:\\dir [C:\\dir;]", "ILFree C:\\dir"},
       ""},
      {"no list for the folder",
       folder,
       {u"C:\\dir"},
       0,
       std::nullopt,
       {"CoInitialize", "ILCreateFromPathW C:\\dir", "ShellExecuteExW explore C:\\dir"},
       ""},
      {"S_FALSE counts as a failure",
       folder,
       {},
       1,
       std::nullopt,
       {"CoInitialize", "ILCreateFromPathW C:\\dir", "SHOpenFolderAndSelectItems C:\\dir [C:\\dir;]", "ILFree C:\\dir",
        "ShellExecuteExW explore C:\\dir"},
       ""},
      {"address", address, {}, 0, std::nullopt, {"ShellExecuteExW - https://a.example/"}, ""},
      {"ShellExecuteExW fails",
       address,
       {},
       0,
       velix::opener::OsError{1155, "No application is associated with the specified file for this operation.\r\n"},
       {"ShellExecuteExW - https://a.example/"},
       "No application is associated with the specified file for this operation. (os error 1155)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingShell recorder;
    recorder.unconvertible = c.unconvertible;
    // Set for the address rows as well; it has no effect there because the result is looked up
    // only when a folder is opened.
    recorder.open_results[u"C:\\dir"] = c.open_result;
    recorder.execute_error = c.execute_error;
    EXPECT_EQ(error_of(win::run_open(c.plan, recorder.shell())), c.error);
    EXPECT_EQ(recorder.log, c.log);
    EXPECT_TRUE(recorder.live.empty());
  }
}

// COM is initialised once for all groups, which then run in order. Just the "file not found"
// result starts a group's fallback record; other failures, such as access denied, are passed over
// and the next group still runs. A fallback that fails itself, or a path that gets no list, ends
// the run, so the second group is not touched.
TEST(WindowsPlans, RunRevealPerGroupWithFileNotFoundFallback) {
  const std::vector<win::RevealGroup> groups = {
      {u"C:\\a", {u"C:\\a\\sub", u"C:\\a\\x.txt"}, win::default_record(u"C:\\a", true)},
      {u"C:\\b", {u"C:\\b\\z.txt"}, win::default_record(u"C:\\b", false)},
  };
  // Slot 0 is the folder and the items follow from 1, so the selection is `{1, 2}`. All lists must
  // exist before the folder is opened and stay alive until it returns; they are then freed in the
  // order they were made.
  const std::vector<win::Step> first_steps = {win::CreateIdList{u"C:\\a", 0},
                                              win::CreateIdList{u"C:\\a\\sub", 1},
                                              win::CreateIdList{u"C:\\a\\x.txt", 2},
                                              win::OpenFolderAndSelect{0, {1, 2}},
                                              win::FreeIdList{0},
                                              win::FreeIdList{1},
                                              win::FreeIdList{2}};
  EXPECT_EQ(win::reveal_group_steps(groups[0]), first_steps);

  // Expected log of the first group when all its lists can be made. The cases append a fallback
  // line after it, because the frees come before the fallback.
  const std::vector<std::string> shown_a = {"ILCreateFromPathW C:\\a",
                                            "ILCreateFromPathW C:\\a\\sub",
                                            "ILCreateFromPathW C:\\a\\x.txt",
                                            "SHOpenFolderAndSelectItems C:\\a [C:\\a\\sub;C:\\a\\x.txt;]",
                                            "ILFree C:\\a",
                                            "ILFree C:\\a\\sub",
                                            "ILFree C:\\a\\x.txt"};
  const std::vector<std::string> shown_b = {"ILCreateFromPathW C:\\b", "ILCreateFromPathW C:\\b\\z.txt",
                                            "SHOpenFolderAndSelectItems C:\\b [C:\\b\\z.txt;]", "ILFree C:\\b",
                                            "ILFree C:\\b\\z.txt"};
  // Flattens the parts into one log, so a case can put single lines between the shared blocks.
  const auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  // The value doesn't fit a positive int32_t, so it is written unsigned and cast. The result is
  // negative, like other failing HRESULTs.
  constexpr auto access_denied = static_cast<std::int32_t>(0x80070005U);
  struct Case {
    const char* what;
    std::map<std::u16string, std::int32_t> open_results;
    std::set<std::u16string> unconvertible;
    std::optional<velix::opener::OsError> execute_error;
    std::vector<std::string> log;
    std::string error;
  };
  // In the last row the third list can't be made, so the two existing ones must be freed without
  // the folder being opened. In the row before it, Win32 error 5 is reported as 0x80070005:
  // revealing gives its errors in HRESULT form, unlike opening.
  const Case cases[] = {
      {"both shown", {}, {}, std::nullopt, join({{"CoInitialize"}, shown_a, shown_b}), ""},
      {"file not found: explore when the first item is a folder",
       {{u"C:\\a", win::file_not_found_hresult}, {u"C:\\b", win::file_not_found_hresult}},
       {},
       std::nullopt,
       join({{"CoInitialize"}, shown_a, {"ShellExecuteExW explore C:\\a"}, shown_b, {"ShellExecuteExW - C:\\b"}}),
       ""},
      {"other failures are passed over",
       {{u"C:\\a", access_denied}},
       {},
       std::nullopt,
       join({{"CoInitialize"}, shown_a, shown_b}),
       ""},
      {"the fallback fails",
       {{u"C:\\a", win::file_not_found_hresult}},
       {},
       velix::opener::OsError{5, "Access is denied.\r\n"},
       join({{"CoInitialize"}, shown_a, {"ShellExecuteExW explore C:\\a"}}),
       "Access is denied. (0x80070005)"},
      {"no list for an item: lists made so far are freed",
       {},
       {u"C:\\a\\x.txt"},
       std::nullopt,
       {"CoInitialize", "ILCreateFromPathW C:\\a", "ILCreateFromPathW C:\\a\\sub", "ILCreateFromPathW C:\\a\\x.txt",
        "ILFree C:\\a", "ILFree C:\\a\\sub"},
       "Failed to convert path 'C:\\a\\x.txt' to ITEMIDLIST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingShell recorder;
    recorder.open_results = c.open_results;
    recorder.unconvertible = c.unconvertible;
    recorder.execute_error = c.execute_error;
    EXPECT_EQ(error_of(win::run_reveal(groups, recorder.shell())), c.error);
    EXPECT_EQ(recorder.log, c.log);
    EXPECT_TRUE(recorder.live.empty());
  }
  // Nothing to show: not even COM is touched.
  RecordingShell idle;
  EXPECT_TRUE(win::run_reveal({}, idle.shell()).has_value());
  EXPECT_TRUE(idle.log.empty());
  // A folder whose text is not valid UTF-16 is named with U+FFFD.
  const char16_t odd[] = {u'C', u':', u'\\', 0xDC00, 0};
  RecordingShell refusing;
  // The folder is the first list a group makes, so refusing it produces the error about the
  // folder. `odd` ends in 0 because it becomes a string through its pointer, and 0xDC00 is a low
  // surrogate without its partner, which can't be encoded as UTF-8 and turns into EF BF BD.
  refusing.unconvertible = {odd};
  const std::vector<win::RevealGroup> odd_group = {{odd, {u"C:\\x"}, win::default_record(odd, false)}};
  EXPECT_EQ(error_of(win::run_reveal(odd_group, refusing.shell())),
            "Failed to convert path 'C:\\\xEF\xBF\xBD' to ITEMIDLIST");
}

// Both forms cut the line break that Windows puts at the end of its messages, then add the code:
// decimal for the plain form, hexadecimal for the HRESULT form. Win32 error 2 thus becomes
// 0x80070002.
TEST(WindowsPlans, ErrorTexts) {
  EXPECT_EQ(velix::opener::os_error_text({2, "The system cannot find the file specified.\r\n"}),
            "The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(win::hresult_error_text({2, "The system cannot find the file specified.\r\n"}),
            "The system cannot find the file specified. (0x80070002)");
  EXPECT_EQ(win::hresult_from_win32(2), win::file_not_found_hresult);
  // Zero has to stay zero. Adding the 0x80070000 bits without a special case would turn a success
  // into a failing HRESULT.
  EXPECT_EQ(win::hresult_from_win32(0), 0);
}

// ---- freedesktop plans ----

TEST(FreedesktopPlans, FileUris) {
  struct Case {
    std::string path;
    std::string uri;
  };
  // Encoding works byte by byte, so a path needn't be valid UTF-8: "ë" is the bytes C3 AB and
  // becomes "%C3%AB", and the lone bytes FF FE become "%FF%FE". "/" stays as the separator. "#",
  // "?" and "%" must be encoded, or a reader of the URI would take them for a fragment, a query or
  // an escape.
  const Case cases[] = {
      {"/home/ada/a.txt", "file:///home/ada/a.txt"},
      {"/a b/c#d?e%f;g", "file:///a%20b/c%23d%3Fe%25f%3Bg"},
      {"/Zoë/李", "file:///Zo%C3%AB/%E6%9D%8E"},
      {"/bytes/\xFF\xFE", "file:///bytes/%FF%FE"},
      {"/", "file:///"},
  };
  for (const Case& c : cases) EXPECT_EQ(xdg::file_uri(c.path), c.uri) << c.path;
}

// Relative paths are joined to "/home/ada" and then resolved as text. ".." at the root stays at
// the root: of the four in "../../../..", two climb to "/" and the others change nothing. Doubled,
// leading and trailing slashes collapse, so each location has one spelling, which grouping by
// folder depends on.
TEST(FreedesktopPlans, AbsolutePaths) {
  struct Case {
    std::string path;
    std::string result;
  };
  const Case cases[] = {
      {"", "cannot make an empty path absolute"},
      {"/a/./b//c/", "/a/b/c"},
      {"docs/../a.txt", "/home/ada/a.txt"},
      {".", "/home/ada"},
      {"../../../..", "/"},
      {"/..", "/"},
      {"//srv", "/srv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto path = xdg::absolute_path(c.path, "/home/ada");
    // `value_or` evaluates its argument even on a success, which is harmless because `error_of`
    // then returns "". One column can so hold either the path or the error text.
    EXPECT_EQ(path.value_or(error_of(path)), c.result);
  }
}

TEST(FreedesktopPlans, OpenStep) {
  // True for one exact spelling. The row with "/home/ada/docs/" can therefore be recognised as a
  // folder only if the path was made absolute, and its trailing slash dropped, before the question
  // is asked.
  const auto is_folder = [](const std::string& path) { return path == "/home/ada/docs"; };
  struct Case {
    const char* what;
    xdg::TargetKind kind;
    std::string target;
    std::optional<std::string> with;
    xdg::OpenPlan plan;
    std::string error;
  };
  const Case cases[] = {
      {"address", xdg::TargetKind::address, "https://a.example/?q=1", std::nullopt,
       xdg::OpenDefault{"https://a.example/?q=1", std::nullopt}, ""},
      {"inAppBrowser", xdg::TargetKind::address, "mailto:a@b", "inAppBrowser",
       xdg::OpenDefault{"mailto:a@b", std::nullopt}, ""},
      {"a program, one argument", xdg::TargetKind::address, "https://a.example/x y; rm -rf /", "firefox",
       xdg::RunProgram{"firefox", {"https://a.example/x y; rm -rf /"}}, ""},
      {"a file", xdg::TargetKind::path, "notes/../a b.txt", std::nullopt,
       xdg::OpenDefault{"file:///home/ada/a%20b.txt", std::nullopt}, ""},
      {"a folder", xdg::TargetKind::path, "/home/ada/docs/", std::nullopt,
       xdg::OpenDefault{"file:///home/ada/docs", "/home/ada/docs"}, ""},
      {"an address is never a folder", xdg::TargetKind::address, "/home/ada/docs", std::nullopt,
       xdg::OpenDefault{"/home/ada/docs", std::nullopt}, ""},
      {"NUL in the target",
       xdg::TargetKind::address,
       std::string("https://a\0b", 11),
       std::nullopt,
       {},
       std::string(xdg::nul_text)},
      {"NUL in the program", xdg::TargetKind::path, "/a", std::string("x\0y", 3), {}, std::string(xdg::nul_text)},
      {"empty path", xdg::TargetKind::path, "", std::nullopt, {}, "cannot make an empty path absolute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto with = c.with ? std::optional<std::string_view>(*c.with) : std::nullopt;
    auto plan = xdg::plan_open(c.kind, c.target, with, "/home/ada", is_folder);
    EXPECT_EQ(error_of(plan), c.error);
    if (plan) {
      EXPECT_EQ(*plan, c.plan);
    }
  }
}

TEST(FreedesktopPlans, RevealPreparationAndGrouping) {
  const std::set<std::string> existing = {"/home/ada/a.txt",   "/home/ada/b.txt", "/tmp/c.txt", "/", "/etc",
                                          "/home/ada/\xFF.bin"};
  // Collects each path the existence check receives, for the NUL check at the end of every row.
  std::vector<std::string> asked;
  const auto exists = [&](const std::string& path) {
    asked.push_back(path);
    return existing.contains(path);
  };
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<xdg::RevealGroup> groups;
    std::string error;
  };
  // "b.txt" joins the group of "/home/ada/a.txt" although an item from "/tmp" stands between them:
  // groups are keyed by folder, not by neighbouring input. The root row uses "/home/..", which
  // resolves to "/"; that path exists, so it fails for want of a parent and not as missing.
  const Case cases[] = {
      {"two files of one folder, one of another",
       {"/home/ada/a.txt", "/tmp/c.txt", "b.txt"},
       {{"/home/ada", {"/home/ada/a.txt", "/home/ada/b.txt"}}, {"/tmp", {"/tmp/c.txt"}}},
       ""},
      {"an item of the root", {"/tmp/../etc"}, {{"/", {"/etc"}}}, ""},
      {"bytes that are not UTF-8", {"\xFF.bin"}, {{"/home/ada", {"/home/ada/\xFF.bin"}}}, ""},
      {"empty list", {}, {}, ""},
      {"root", {"/home/.."}, {}, "Path doesn't have a parent: /"},
      {"missing", {"/home/ada/a.txt", "/nope"}, {}, "path doesn't exist"},
      {"empty path", {"/home/ada/a.txt", ""}, {}, "cannot make an empty path absolute"},
      {"first failure wins", {"/nope", ""}, {}, "path doesn't exist"},
      {"NUL: the cut-off text is never asked about", {std::string("/tmp/c.txt\0x", 12)}, {}, "path doesn't exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder is shared by all rows, so it has to start empty for each.
    asked.clear();
    auto groups = xdg::plan_reveal(c.paths, "/home/ada", exists);
    EXPECT_EQ(error_of(groups), c.error);
    if (groups) {
      EXPECT_EQ(*groups, c.groups);
    }
    // "/tmp/c.txt", the text before the NUL in the last row, does exist. The row's error alone
    // shows that it wasn't accepted; this shows that no text with a NUL reached the check.
    for (const std::string& path : asked) EXPECT_EQ(path.find('\0'), std::string::npos);
  }
}

// Interleaved folders put the items of a group seven places apart in the input, so a grouping that
// merges just neighbours, or sorts by name, would fail. Sorting would put "item10" ahead of
// "item3".
TEST(OpenerPlans, TenThousandPathsKeepTheirOrderInBothForms) {
  std::vector<std::string> posix_paths;
  std::vector<std::string> windows_paths;
  for (int i = 0; i < 10'000; ++i) {
    const std::string folder = "f" + std::to_string(i % 7);
    posix_paths.push_back("/data/" + folder + "/item" + std::to_string(i));
    windows_paths.push_back("C:\\data\\" + folder + "\\item" + std::to_string(i));
  }
  auto posix = xdg::plan_reveal(posix_paths, "/", [](const std::string&) { return true; });
  ASSERT_TRUE(posix.has_value());
  ASSERT_EQ(posix->size(), 7u);
  EXPECT_EQ((*posix)[3].folder, "/data/f3");
  // 10,000 is 7 × 1,428 + 4, so folders f0 to f3 get 1,429 items and f4 to f6 get 1,428. Folder f3
  // holds the numbers 3, 10, 17 and so on, which makes its second item "item10".
  ASSERT_EQ((*posix)[3].items.size(), 1429u);
  EXPECT_EQ((*posix)[3].items[1], "/data/f3/item10");

  // The full-path query returns its input and each path exists as a plain file, so the result
  // depends on nothing but grouping and order.
  const win::FileQueries queries{
      [](const win::WideText& path) -> std::expected<win::WideText, velix::opener::OsError> { return path; },
      [](const win::WideText&) { return true; }, [](const win::WideText&) { return false; }};
  auto windows = win::plan_reveal(windows_paths, queries);
  ASSERT_TRUE(windows.has_value());
  ASSERT_EQ(windows->size(), 7u);
  EXPECT_EQ((*windows)[6].folder, u"C:\\data\\f6");
  ASSERT_EQ((*windows)[6].items.size(), 1428u);
  // The last number in f6 is 6 + 7 × 1,427 = 9,995.
  EXPECT_EQ((*windows)[6].items.back(), u"C:\\data\\f6\\item9995");
}

}  // namespace
