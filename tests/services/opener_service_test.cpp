// The "opener" service through the real shell on the fake platform: grants, argument and scope texts, what the
// desktop is asked to open and show, and answers that always arrive.
#include <gtest/gtest.h>

#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "context/grants.hpp"
#include "service_fixture.hpp"
#include "services/opener_plans.hpp"
#include "support/utf8.hpp"

namespace velix::testing {
namespace {

const std::string open_url = "plugin:opener|open_url";
const std::string open_path = "plugin:opener|open_path";
const std::string reveal = "plugin:opener|reveal_item_in_dir";
const std::string nul_text = "strings passed to the desktop cannot contain NULs";

/// A desktop with a few files and folders under /home/ada, the current folder /home/ada/work.
void populate(FakeDesktop& desktop) {
  // The files are empty because these tests look at whether a path exists and what is asked of the
  // desktop, not at contents. The odd name carries a space, a hash and a percent sign, so a test
  // can tell a path handed over as plain text from one turned into a URI.
  for (const char* file : {"/home/ada/work/a.txt", "/home/ada/work/b.txt", "/home/ada/docs/c.txt",
                           "/home/ada/odd name #1%.txt", "/top.txt"}) {
    desktop.files[file] = "";
  }
  for (const char* folder : {"/", "/home", "/home/ada", "/home/ada/work", "/home/ada/docs"}) {
    desktop.folders.insert(folder);
  }
}

// SetUp fills the desktop but does not start the app. Each test calls start_app() itself, after it
// has added its own files, failures or current folder.
class Opener : public ServiceFixture {
 protected:
  void SetUp() override { populate(desktop()); }
};

TEST_F(Opener, GrantsAdmitOpenUrlAndRevealButNeverOpenPath) {
  start_app();
  // Both the hosted origin and the app's own scheme must get the same grants, so the same three
  // calls run once for each.
  for (const std::string& origin : {hosted, std::string("velix://localhost")}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(call(open_path, {{"path", "/home/ada/work/a.txt"}}, origin),
              rejected("Command plugin:opener|open_path not allowed by ACL"));
    EXPECT_EQ(call(open_url, {{"url", "https://a.example/"}}, origin), resolved());
    // An empty list resolves without a request, which shows that the command is granted while
    // adding nothing to the log checked at the end.
    EXPECT_EQ(call(reveal, {{"paths", Json::array()}}, origin), resolved());
  }
  // A page of another origin is refused before the service sees the call.
  EXPECT_EQ(call(open_url, {{"url", "https://a.example/"}}, "https://evil.example"),
            rejected("Command plugin:opener|open_url not allowed by ACL"));
  // Two entries, one for each admitted origin. The refused open_path calls, the empty reveals and
  // the call from the other origin must leave no trace here.
  EXPECT_EQ(desktop().requests(),
            (std::vector<Request>{{"open_uri", {"https://a.example/"}}, {"open_uri", {"https://a.example/"}}}));
}

TEST_F(Opener, OpenUrlChecksArgumentsThenScopeThenOpens) {
  struct Case {
    const char* what;
    Json payload;
    Answer answer;
    std::vector<Request> requests;
  };
  // Argument errors come before the scope check: the case without a url names firefox, which the
  // scope would refuse, yet the answer is about the missing key.
  const std::string url_args = "invalid args `url` for command `open_url`: ";
  // Scope refusals repeat the address exactly as the page sent it. Texts with a NUL need an
  // explicit length, since construction from a plain literal stops at the first NUL: the address
  // has 18 characters, the NUL and an x, so 20, and the 24 characters of "Not allowed to open url
  // " make 44. In mailto addresses the attach and insert fields are dropped, also when the name is
  // written attach%20, while subject is kept; the call still resolves.
  const Case cases[] = {
      {"https", {{"url", "https://a.example/p?q=1#f"}}, resolved(), {{"open_uri", {"https://a.example/p?q=1#f"}}}},
      {"http", {{"url", "http://a.example/"}}, resolved(), {{"open_uri", {"http://a.example/"}}}},
      {"mailto",
       {{"url", "mailto:ada@example.com?subject=Hi"}},
       resolved(),
       {{"open_uri", {"mailto:ada@example.com?subject=Hi"}}}},
      {"mailto with a file to attach",
       {{"url", "mailto:ada@example.com?attach=/home/ada/.ssh/id_rsa&subject=Hi"}},
       resolved(),
       {{"open_uri", {"mailto:ada@example.com?subject=Hi"}}}},
      {"tel", {{"url", "tel:+441234567890"}}, resolved(), {{"open_uri", {"tel:+441234567890"}}}},
      {"null with is no program", {{"url", "tel:1"}, {"with", nullptr}}, resolved(), {{"open_uri", {"tel:1"}}}},
      {"capital scheme", {{"url", "HTTPS://a.example/"}}, rejected("Not allowed to open url HTTPS://a.example/"), {}},
      {"file address", {{"url", "file:///etc/passwd"}}, rejected("Not allowed to open url file:///etc/passwd"), {}},
      {"script address", {{"url", "javascript:alert(1)"}}, rejected("Not allowed to open url javascript:alert(1)"), {}},
      {"a scheme prefix is not enough",
       {{"url", "https:/a.example/"}},
       rejected("Not allowed to open url https:/a.example/"),
       {}},
      {"any program",
       {{"url", "https://a.example/"}, {"with", "firefox"}},
       rejected("Not allowed to open url https://a.example/ with firefox"),
       {}},
      {"even the default one",
       {{"url", "https://a.example/"}, {"with", "inAppBrowser"}},
       rejected("Not allowed to open url https://a.example/ with inAppBrowser"),
       {}},
      {"an empty program", {{"url", "tel:1"}, {"with", ""}}, rejected("Not allowed to open url tel:1 with "), {}},
      {"missing url", {{"with", "firefox"}}, rejected(url_args + "command open_url missing required key url"), {}},
      {"url not a text", {{"url", 5}}, rejected(url_args + "invalid type: integer `5`, expected a string"), {}},
      // A control character refuses an address the scope would admit, before anything is opened.
      {"NUL inside an otherwise admitted address",
       {{"url", std::string("https://a.example/\0x", 20)}},
       rejected(std::string("Not allowed to open url https://a.example/\0x", 44)),
       {}},
      {"a line break in a mailto address",
       {{"url", "mailto:a@b.c\nBcc: d@e.f"}},
       rejected("Not allowed to open url mailto:a@b.c\nBcc: d@e.f"),
       {}},
      {"mailto with fields that read files",
       {{"url", "mailto:a@b.c?insert=/etc/passwd&attach%20=/etc/shadow&subject=s"}},
       resolved(),
       {{"open_uri", {"mailto:a@b.c?subject=s"}}}},
  };
  start_app();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The desktop's log grows over the whole test, so each case remembers its length first and
    // compares only what was added after that.
    const std::size_t before = desktop().requests().size();
    EXPECT_EQ(call(open_url, c.payload), c.answer);
    // The log is held in one local so that both iterators of the range below belong to the same
    // vector.
    const auto requests = desktop().requests();
    EXPECT_EQ(std::vector<Request>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()), c.requests);
  }
}

TEST_F(Opener, FailureOfTheDefaultHandlerRejectsWithItsMessage) {
  // The address passes the arguments and the scope, so the only thing left to fail is the
  // desktop's handler, and its text must reach the page unchanged.
  desktop().open_failure = "Operation not supported";
  start_app();
  EXPECT_EQ(call(open_url, {{"url", "mailto:ada@example.com"}}), rejected("Operation not supported"));
}

TEST_F(Opener, RevealShowsOneFileManagerWindowPerFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<Request> requests;
  };
  // Each request names the folder, then its items.
  const std::string work = "/home/ada/work";
  const std::string docs = "/home/ada/docs";
  // Paths are made absolute and normalised before they are grouped by parent. From /home/ada/work,
  // "./../docs/../work/b.txt" becomes /home/ada/work/b.txt and joins a.txt in one request,
  // although the texts share no folder. A trailing slash is dropped, so /home/ada/work/ is the
  // item "work" in /home/ada. Groups keep the order in which their folders first appear, items
  // keep input order within their group, and duplicates stay.
  const Case cases[] = {
      {"two files of one folder, one of another",
       {"/home/ada/work/a.txt", "/home/ada/work/b.txt", "/home/ada/docs/c.txt"},
       {{"show_items", {work, work + "/a.txt", work + "/b.txt"}}, {"show_items", {docs, docs + "/c.txt"}}}},
      {"groups in order of first appearance",
       {"/home/ada/docs/c.txt", "/home/ada/work/b.txt", "/home/ada/work/a.txt"},
       {{"show_items", {docs, docs + "/c.txt"}}, {"show_items", {work, work + "/b.txt", work + "/a.txt"}}}},
      {"relative to the current folder, normalised",
       {"a.txt", "./../docs/../work/b.txt", "../docs/c.txt"},
       {{"show_items", {work, work + "/a.txt", work + "/b.txt"}}, {"show_items", {docs, docs + "/c.txt"}}}},
      {"a folder is an item of its parent", {"/home/ada/work/"}, {{"show_items", {"/home/ada", work}}}},
      {"a file in the root", {"/top.txt"}, {{"show_items", {"/", "/top.txt"}}}},
      {"characters a URI would escape are handed over as they are",
       {"/home/ada/odd name #1%.txt"},
       {{"show_items", {"/home/ada", "/home/ada/odd name #1%.txt"}}}},
      {"the same file twice",
       {"/home/ada/work/a.txt", "/home/ada/work/a.txt"},
       {{"show_items", {work, work + "/a.txt", work + "/a.txt"}}}},
      {"nothing", {}, {}},
  };
  start_app();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = desktop().requests().size();
    EXPECT_EQ(call(reveal, {{"paths", c.paths}}), resolved());
    const auto requests = desktop().requests();
    EXPECT_EQ(std::vector<Request>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()), c.requests);
  }
}

TEST_F(Opener, RevealRefusesBeforeShowingAnything) {
  struct Case {
    const char* what;
    Json payload;
    Answer answer;
  };
  const std::string args = "invalid args `paths` for command `reveal_item_in_dir`: ";
  // Paths are checked in input order and the first failure gives the answer: "/nope" before an
  // empty path reports the missing file. "/home/../.." normalises to "/", which has no parent to
  // show it in. The NUL case is 20 characters of an existing file, the NUL and "/x", so 23; it
  // must not be cut at the NUL and taken for a.txt.
  const Case cases[] = {
      {"the root", {{"paths", {"/"}}}, rejected("Path doesn't have a parent: /")},
      {"the root, written long", {{"paths", {"/home/../.."}}}, rejected("Path doesn't have a parent: /")},
      {"a missing file after a good one",
       {{"paths", {"/home/ada/work/a.txt", "/home/ada/nope.txt"}}},
       rejected("path doesn't exist")},
      {"an empty path", {{"paths", {"/home/ada/work/a.txt", ""}}}, rejected("cannot make an empty path absolute")},
      {"the first failure wins", {{"paths", {"/nope", ""}}}, rejected("path doesn't exist")},
      {"a NUL", {{"paths", {std::string("/home/ada/work/a.txt\0/x", 23)}}}, rejected("path doesn't exist")},
      {"a text instead of an array",
       {{"paths", "/home/ada/work/a.txt"}},
       rejected(args + "invalid type: string \"/home/ada/work/a.txt\", expected a sequence")},
      {"an array with a number",
       {{"paths", {"/home/ada/work/a.txt", 1}}},
       rejected(args + "invalid type: integer `1`, expected a string")},
      {"no paths", Json::object(), rejected(args + "command reveal_item_in_dir missing required key paths")},
  };
  start_app();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(reveal, c.payload), c.answer);
  }
  // Several cases put a good path before the bad one. An empty log after all of them proves that
  // the whole list is checked before the first window is asked for.
  EXPECT_EQ(desktop().requests(), std::vector<Request>{});
}

TEST_F(Opener, RevealOpensEachFolderWhenTheFileManagerDoesNotAnswer) {
  // A failing show_items is not reported to the page: the folder itself is opened instead, and the
  // call resolves if that works.
  desktop().failures["show_items"] = "The name org.freedesktop.FileManager1 was not provided by any .service files";
  start_app();
  EXPECT_EQ(call(reveal, {{"paths", {"/home/ada/work/a.txt", "/home/ada/work/b.txt", "/home/ada/docs/c.txt"}}}),
            resolved());
  // The fallback runs group by group. The second folder is again offered to the file manager
  // first, although the first attempt failed, so each show_items is followed directly by the
  // open_uri of its own folder.
  EXPECT_EQ(desktop().requests(),
            (std::vector<Request>{
                {"show_items", {"/home/ada/work", "/home/ada/work/a.txt", "/home/ada/work/b.txt"}},
                {"open_uri", {"file:///home/ada/work"}},
                {"show_items", {"/home/ada/docs", "/home/ada/docs/c.txt"}},
                {"open_uri", {"file:///home/ada/docs"}},
            }));
}

TEST_F(Opener, RevealFailsWithTheFallbacksMessage) {
  // Once the fallback fails too there is nothing left to try, so its message becomes the answer.
  desktop().open_failure = "no default application for inode/directory";
  start_app();
  EXPECT_EQ(call(reveal, {{"paths", {"/home/ada/work/a.txt", "/home/ada/docs/c.txt"}}}),
            rejected("no default application for inode/directory"));
  // The first group's failure ends the call: the second folder is not tried.
  EXPECT_EQ(desktop().requests(), (std::vector<Request>{{"show_items", {"/home/ada/work", "/home/ada/work/a.txt"}},
                                                        {"open_uri", {"file:///home/ada/work"}}}));
}

TEST_F(Opener, RevealWithoutACurrentFolderFailsAtTheFirstRelativePath) {
  const std::string gone = "No such file or directory (os error 2)";
  // The current folder is needed only for relative paths, so its absence must not break a call
  // whose paths are absolute.
  desktop().current = std::unexpected(gone);
  start_app();
  EXPECT_EQ(call(reveal, {{"paths", {"/home/ada/work/a.txt"}}}), resolved());
  EXPECT_EQ(call(reveal, {{"paths", {"/home/ada/work/a.txt", "b.txt"}}}), rejected(gone));
  // The bad relative path comes second here and in the next call, so the earlier path's own error
  // is answered, not the missing current folder. An empty path is refused as empty, without asking
  // for that folder.
  EXPECT_EQ(call(reveal, {{"paths", {"/nope", "b.txt"}}}), rejected("path doesn't exist"));
  EXPECT_EQ(call(reveal, {{"paths", {"", "b.txt"}}}), rejected("cannot make an empty path absolute"));
  // The one request comes from the first call. The second call also began with a good path but
  // failed before showing it.
  EXPECT_EQ(desktop().requests().size(), 1U);
}

TEST_F(Opener, TenThousandPathsAreAnsweredWhole) {
  std::vector<std::string> paths;
  // The expected request starts with the folder, so with the 10,000 files it holds 10,001 texts.
  // The files share one parent and must arrive as a single request, neither split nor shortened.
  std::vector<std::string> shown{"/home/ada/work"};
  for (int i = 0; i < 10'000; ++i) {
    const std::string name = "/home/ada/work/f" + std::to_string(i);
    desktop().files[name] = "";
    paths.push_back(name);
    shown.push_back(name);
  }
  start_app();
  EXPECT_EQ(call(reveal, {{"paths", paths}}), resolved());
  EXPECT_EQ(desktop().requests(), (std::vector<Request>{{"show_items", shown}}));
  // Only the last path is bad, so the 9,999 good ones before it have been looked at by the time
  // the call fails. The request count must still be 1, from the first call.
  paths.back() = "/home/ada/work/missing";
  EXPECT_EQ(call(reveal, {{"paths", paths}}), rejected("path doesn't exist"));
  EXPECT_EQ(desktop().requests().size(), 1U);
}

TEST_F(Opener, EveryCallIsAnsweredEvenWhenSentTogether) {
  start_app();
  // One mebibyte of text, which the refusal must send back in full.
  const std::string huge(1 << 20, 'x');
  // Bodies are raw text here, not Json, because one of them is not valid UTF-8 and has to reach
  // the transport as it is.
  struct Case {
    std::string identifier;
    std::string body;
    Answer answer;
  };
  const Case cases[] = {
      {open_url, R"({"url":"https://a.example/"})", resolved()},
      {open_url, R"({"url":"https://a.example/\u0000"})",
       rejected(std::string("Not allowed to open url https://a.example/\0", 43))},
      // Not UTF-8: the transport refuses the body with the parser's message.
      {open_url, "{\"url\":\"https://a.example/\xff\"}",
       rejected("parse error at line 1, column 27: syntax error while parsing value - invalid string: ill-formed "
                "UTF-8 byte; last read: '\"https://a.example/\xff'")},
      {reveal, R"({"paths":["/home/ada/work/a.txt"]})", resolved()},
      {reveal, R"({"paths":["/nope"]})", rejected("path doesn't exist")},
      {open_url, R"({"url":)" + Json(huge).dump() + "}", rejected("Not allowed to open url " + huge)},
  };
  // An empty optional marks a request that was not answered. The vector has its full size before
  // anything is sent, so each callback can write to its own slot by index, whatever order the
  // answers come in.
  std::vector<std::optional<platform::SchemeResponse>> responses(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The requests go straight to the shell instead of through call(), so that all of them are
    // handed over before the test waits for any answer. The callbacks refer to the local
    // responses, which must therefore outlive them.
    shell->on_ipc_request(webview(), post(cases[i].identifier, cases[i].body, hosted),
                          [&responses, i](platform::SchemeResponse r) { responses[i] = std::move(r); });
  }
  settle();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Shortened because one body is over a mebibyte long and would flood a failure message.
    SCOPED_TRACE(cases[i].body.substr(0, 60));
    // This has to be an ASSERT: the next line dereferences the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(responses[i].has_value());
    EXPECT_EQ(answer_of(*responses[i]), cases[i].answer);
  }
}

/// The grants widened for the commands this configuration never admits: open_path from window `main`, and scope
/// entries that name programs and paths.
void widen_grants(Context& context) {
  PermissionCatalogue catalogue = nubo::build_permission_catalogue();
  constexpr std::string_view modules[] = {"core", "opener", "notification"};
  // The lambda reads the catalogue by reference, so both calls to it must come before the
  // catalogue is moved into the Grants at the end.
  const auto resolve = [&] {
    return resolve_default_grants(catalogue, modules, "main", nubo::remote_pattern_source()).value();
  };
  GrantTables tables = resolve();
  // Records hold compiled patterns and do not copy: open_path takes open_url's from a second resolution.
  tables.allowed.emplace(open_path, std::move(resolve().allowed.at(open_url)));
  // A reference into tables: the scope must be fully extended before tables is moved away below.
  Scope& scope = tables.global_scopes.at("opener");
  // An app of true admits any program. An entry without app admits only the default handler, and
  // one with a name only that program, which is why paths need both entries below: one for plain
  // opening, one for gedit.
  scope.allow.push_back({{"url", "https://*"}, {"app", true}});
  scope.allow.push_back({{"path", "/home/ada/*"}});
  scope.allow.push_back({{"path", "/home/ada/*"}, {"app", "gedit"}});
  scope.deny.push_back({{"path", "/home/ada/secret/*"}});
  context.grants = std::make_unique<Grants>(std::move(tables), std::move(catalogue));
}

class OpenerWideGrants : public Opener {
 protected:
  void SetUp() override {
    Opener::SetUp();
    desktop().folders.insert("/home/ada/secret");
    // The hook must be set before start_app(), since the grants are replaced while the app starts.
    // Tests of this fixture find the app already running and must not start it again.
    prepare_context = widen_grants;
    start_app();
  }
};

TEST_F(OpenerWideGrants, ProgramsAndPathsGoWhereTheirPlanSays) {
  struct Case {
    const char* what;
    std::string identifier;
    Json payload;
    Answer answer;
    std::vector<Request> requests;
  };
  const std::string path_args = "invalid args `path` for command `open_path`: ";
  // A program receives the address or path as plain text, while the default handler gets a file
  // URI, where space, # and % become %20, %23 and %25. With the scope widened, inAppBrowser is
  // admitted but leads to open_uri, not to a launch. The path with "../.." begins with /home/ada/
  // and is still refused. The NUL path has 13 characters and passes the scope, so the answer is
  // the NUL text and not the scope's refusal.
  const Case cases[] = {
      {"an address with a program",
       open_url,
       {{"url", "https://a.example/?a b"}, {"with", "firefox"}},
       resolved(),
       {{"launch", {"firefox", "https://a.example/?a b"}}}},
      {"inAppBrowser is the default handler",
       open_url,
       {{"url", "https://a.example/"}, {"with", "inAppBrowser"}},
       resolved(),
       {{"open_uri", {"https://a.example/"}}}},
      {"a file",
       open_path,
       {{"path", "/home/ada/work/a.txt"}},
       resolved(),
       {{"open_uri", {"file:///home/ada/work/a.txt"}}}},
      {"a file URI carries odd characters",
       open_path,
       {{"path", "/home/ada/odd name #1%.txt"}},
       resolved(),
       {{"open_uri", {"file:///home/ada/odd%20name%20%231%25.txt"}}}},
      {"a folder goes to the file manager",
       open_path,
       {{"path", "/home/ada/work/"}},
       resolved(),
       {{"show_folder", {"/home/ada/work"}}}},
      {"a file with its program",
       open_path,
       {{"path", "/home/ada/work/a.txt"}, {"with", "gedit"}},
       resolved(),
       {{"launch", {"gedit", "/home/ada/work/a.txt"}}}},
      {"a program the scope does not name",
       open_path,
       {{"path", "/home/ada/work/a.txt"}, {"with", "sh"}},
       rejected("Not allowed to open path /home/ada/work/a.txt with sh"),
       {}},
      {"outside the scope", open_path, {{"path", "/etc/passwd"}}, rejected("Not allowed to open path /etc/passwd"), {}},
      {"climbing out of the scope",
       open_path,
       {{"path", "/home/ada/../../etc/passwd"}},
       rejected("Not allowed to open path /home/ada/../../etc/passwd"),
       {}},
      {"denied inside the scope",
       open_path,
       {{"path", "/home/ada/secret/key"}},
       rejected("Not allowed to open path /home/ada/secret/key"),
       {}},
      {"relative paths match no entry",
       open_path,
       {{"path", "work/a.txt"}},
       rejected("Not allowed to open path work/a.txt"),
       {}},
      {"NUL in an admitted path", open_path, {{"path", std::string("/home/ada/a\0b", 13)}}, rejected(nul_text), {}},
      {"missing path",
       open_path,
       {{"with", "gedit"}},
       rejected(path_args + "command open_path missing required key path"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = desktop().requests().size();
    EXPECT_EQ(call(c.identifier, c.payload), c.answer);
    const auto requests = desktop().requests();
    EXPECT_EQ(std::vector<Request>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()), c.requests);
  }
}

TEST_F(OpenerWideGrants, AFolderTheFileManagerDoesNotShowOpensWithItsDefaultHandler) {
  // As with reveal, the file manager's error stays hidden from the page when the default handler
  // can open the folder.
  desktop().failures["show_folder"] = "Timeout was reached";
  EXPECT_EQ(call(open_path, {{"path", "/home/ada/work"}}), resolved());
  EXPECT_EQ(desktop().requests(),
            (std::vector<Request>{{"show_folder", {"/home/ada/work"}}, {"open_uri", {"file:///home/ada/work"}}}));
}

TEST_F(OpenerWideGrants, ALaunchFailureRejectsWithItsMessage) {
  // The message contains curly quotes outside ASCII, so this also checks that such text survives
  // the way to the page.
  desktop().failures["launch"] = "Failed to execute child process \u201cfirefox\u201d (No such file or directory)";
  EXPECT_EQ(call(open_url, {{"url", "https://a.example/"}, {"with", "firefox"}}),
            rejected("Failed to execute child process \u201cfirefox\u201d (No such file or directory)"));
}

namespace win = opener::windows;

/// The Windows edition: the opener runs the Windows shell plans through the calls the edition hands it, here a
/// recording stand-in with the files C:\work\a.txt, C:\work\b.txt and C:\docs\c.txt.
class OpenerOnWindows : public ServiceFixture {
 protected:
  void SetUp() override {
    services::WindowsOpenerCalls calls;
    calls.shell.co_initialize = [this] { record("CoInitialize"); };
    // Lists are numbered from 1 in order of creation, so the log shows which list belongs to which
    // path and whether each is freed.
    calls.shell.create_id_list = [this](const win::WideText& path) {
      record("ILCreateFromPathW " + velix::from_utf16(path));
      return win::IdList{++lists_};
    };
    calls.shell.open_folder_and_select = [this](win::IdList folder, std::span<const win::IdList> items) {
      std::string line = "SHOpenFolderAndSelectItems " + std::to_string(folder);
      for (const win::IdList item : items) line += " " + std::to_string(item);
      record(line);
      // Zero is the shell's success code, so the plan takes the folder as shown.
      return std::int32_t{0};
    };
    calls.shell.free_id_list = [this](win::IdList list) { record("ILFree " + std::to_string(list)); };
    calls.shell.shell_execute = [this](const win::ShellExecuteRecord& r) -> std::expected<void, opener::OsError> {
      // A dash stands for a missing verb, which keeps "no verb given" visible in the log.
      record("ShellExecuteExW " + (r.verb ? velix::from_utf16(*r.verb) : std::string("-")) + " " +
             velix::from_utf16(r.file));
      // The text ends in a line break, as system messages do. The expected answer shows that it is
      // trimmed and the code added as "(os error 2)".
      if (execute_fails) return std::unexpected(opener::OsError{2, "The system cannot find the file specified.\r\n"});
      return {};
    };
    // Paths come back unchanged, so cases for this fixture have to use absolute, normalised paths.
    calls.files.full_path = [](const win::WideText& path) -> std::expected<win::WideText, opener::OsError> {
      return path;
    };
    calls.files.exists = [](const win::WideText& path) {
      const std::string text = velix::from_utf16(path);
      return text == R"(C:\work\a.txt)" || text == R"(C:\work\b.txt)" || text == R"(C:\docs\c.txt)";
    };
    calls.files.is_folder = [](const win::WideText&) { return false; };
    Builder builder;
    builder.register_service(services::opener_service({std::move(calls)}));
    builtin::register_builtins(builder);
    start(PlatformForm::windows_form(), std::move(builder));
  }

  void record(std::string line) {
    // The lock allows the shell calls to be recorded on another thread than the one reading the
    // log.
    std::scoped_lock lock(mutex_);
    calls_.push_back(std::move(line));
  }
  std::vector<std::string> calls() {
    std::scoped_lock lock(mutex_);
    // Reading empties the log, so each case sees only its own calls and needs no count taken
    // beforehand.
    return std::exchange(calls_, {});
  }

  // Looked up at each shell_execute, so a case can change it while the app is running.
  bool execute_fails = false;

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  // The count is not reset between cases, so the numbers expected in a case depend on the lists
  // made by the cases before it.
  std::uintptr_t lists_ = 0;
};

TEST_F(OpenerOnWindows, AddressesAndRevealsRunTheShellPlans) {
  struct Case {
    const char* what;
    std::string identifier;
    Json payload;
    bool execute_fails;
    Answer answer;
    std::vector<std::string> calls;
  };
  // In the reveal case list 1 is C:\work, 2 is b.txt and 3 is a.txt; they are freed before lists 4
  // and 5 are made for C:\docs. CoInitialize comes once, ahead of both groups. These numbers hold
  // because no earlier case creates a list. The missing file is found before even CoInitialize, so
  // its log is empty.
  const Case cases[] = {
      {"an address opens with its default handler",
       open_url,
       {{"url", "https://a.example/x"}},
       false,
       resolved(),
       {"ShellExecuteExW - https://a.example/x"}},
      {"the shell's failure is the page's text",
       open_url,
       {{"url", "mailto:ada@example.com"}},
       true,
       rejected("The system cannot find the file specified. (os error 2)"),
       {"ShellExecuteExW - mailto:ada@example.com"}},
      {"one file-manager window per folder, items in input order",
       reveal,
       {{"paths", {R"(C:\work\b.txt)", R"(C:\docs\c.txt)", R"(C:\work\a.txt)"}}},
       false,
       resolved(),
       {"CoInitialize", R"(ILCreateFromPathW C:\work)", R"(ILCreateFromPathW C:\work\b.txt)",
        R"(ILCreateFromPathW C:\work\a.txt)", "SHOpenFolderAndSelectItems 1 2 3", "ILFree 1", "ILFree 2", "ILFree 3",
        R"(ILCreateFromPathW C:\docs)", R"(ILCreateFromPathW C:\docs\c.txt)", "SHOpenFolderAndSelectItems 4 5",
        "ILFree 4", "ILFree 5"}},
      {"a missing file stops the call before the shell is asked",
       reveal,
       {{"paths", {R"(C:\work\a.txt)", R"(C:\work\gone.txt)"}}},
       false,
       rejected("path doesn't exist"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    execute_fails = c.execute_fails;
    EXPECT_EQ(call(c.identifier, c.payload), c.answer);
    EXPECT_EQ(calls(), c.calls);
  }
}

// The window hands a top-level navigation to another application's address to the opener as the document's own
// new-window link: the same grants for the document and the same scope decide.
TEST_F(Opener, NavigationsToOtherApplicationsOpenAsTheDocumentsLinksWould) {
  start_app();
  struct Case {
    std::string document, address;
    std::vector<Request> expected;
  };
  const Case cases[] = {
      {hosted + "/inbox", "mailto:ada@example.com?subject=Hi", {{"open_uri", {"mailto:ada@example.com?subject=Hi"}}}},
      {hosted + "/inbox", "tel:+441234567890", {{"open_uri", {"tel:+441234567890"}}}},
      {"velix://localhost/index.html", "mailto:ada@example.com", {{"open_uri", {"mailto:ada@example.com"}}}},
      // Outside the opener's scope, or from a page without its grants: nothing opens.
      {hosted + "/inbox", "smb://server/share", {}},
      {"https://evil.example/", "mailto:ada@example.com", {}},
  };
  // Counts the requests already checked in earlier rounds, so each case compares only what its own
  // navigation added.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document + " to " + c.address);
    // The document's address decides which grants apply, so it must be set before the navigation
    // is reported.
    webview().set_url(c.document);
    shell->on_external_navigation(webview(), c.address);
    // A navigation returns no answer to wait for. The log is read only after the shell has
    // settled; otherwise a case that expects no request could pass too early.
    settle();
    const auto requests = desktop().requests();
    EXPECT_EQ(std::vector<Request>(requests.begin() + static_cast<std::ptrdiff_t>(seen), requests.end()), c.expected);
    seen = requests.size();
  }
}

}  // namespace
}  // namespace velix::testing
