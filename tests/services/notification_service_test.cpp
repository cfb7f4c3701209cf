// The "notification" service through the real shell on the fake platform: its page script, the commands it
// answers and leaves alone, and the notifications the desktop is asked to show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "service_fixture.hpp"

namespace velix::testing {
namespace {

// The full identifier as the page sends it, with service and command joined by a bar. The error
// texts name only the part after the bar.
const std::string notify = "plugin:notification|notify";
// A refusal of the `options` argument starts with this text and ends with the reader's reason, so
// the cases below append just the reason.
const std::string options_args = "invalid args `options` for command `notify`: ";

/// The parts of a recorded notification a test compares; `sound` is "silent", "default" or the sound's name.
struct Shown {
  std::string app_name;
  // Empty both when the page gave no icon and when the one it gave was not passed on.
  std::string icon;
  std::string title;
  std::string body;
  std::string sound;
  // Compares all five fields, so one EXPECT_EQ on a Shown covers the whole notification.
  friend bool operator==(const Shown&, const Shown&) = default;
  // GoogleTest finds this by argument-dependent lookup and prints the fields of a mismatch instead
  // of raw bytes.
  friend void PrintTo(const Shown& s, std::ostream* out) {
    *out << "{" << s.app_name << ", icon " << s.icon << ", " << s.title << ", " << s.body << ", sound " << s.sound
         << "}";
  }
};

// Converts the whole record, oldest first, and checks the identity and the empty document of each
// entry on the way, so callers get those two checks without asking. Those are EXPECT checks
// because GoogleTest's ASSERT macros need a function that returns void.
std::vector<Shown> shown(const FakeDesktop& desktop) {
  std::vector<Shown> out;
  for (const auto& n : desktop.notifications()) {
    EXPECT_EQ(n.app_id, "in.nubo.desktop");
    EXPECT_EQ(n.document, "") << "the parts form only";
    // Anything not silent counts as "default" first, and the next line then replaces that for a
    // named sound. A page sound of "Mail" thus goes from "default" to "message-new-email".
    std::string sound = n.sound == platform::NotificationSound::silent ? "silent" : "default";
    if (n.sound == platform::NotificationSound::named) sound = n.sound_name;
    out.push_back({n.app_name, n.icon, n.title, n.body, sound});
  }
  return out;
}

/// An ISO 8601 date-time in UTC, as the page's Date.toJSON writes it (without the milliseconds).
std::string iso_date(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Calendar arithmetic of <chrono>: the same on every system, unlike gmtime_r.
  const auto instant = floor<seconds>(when);
  // Midnight UTC of that day, so `instant - day` below lies between 0 and 86399 seconds.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  // With a four-digit year the text has 20 characters, as in 2030-05-01T12:00:00Z, plus the
  // terminator.
  char text[32];
  // The arguments are variadic, so each is cast to the exact type its format expects: int for %d,
  // unsigned for %u.
  const int size = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                 static_cast<int>(time.seconds().count()));
  // snprintf returns the length without the terminator, which is the size the string needs.
  return {text, static_cast<std::size_t>(size)};
}

// Runs on the fixture's own desktop settings, where notifications are taken as parts;
// WindowsToasts below switches to documents.
class Notifications : public ServiceFixture {};

TEST_F(Notifications, ItsScriptFollowsTheLinkClickScriptWithTheLinuxForm) {
  start_app();
  const auto scripts = shell->page_scripts("main", "main");
  // Marker, transport, metadata and core come first; then the app's services in registration order.
  ASSERT_GT(scripts.size(), 6U);
  // The four scripts named above hold indexes 0 to 3, so the first service of the app is at 4.
  // Another script ahead of the services would shift both indexes.
  EXPECT_EQ(scripts[4], page_scripts::embedded::open_links);
  // The notification script is compared as a call with one JSON argument, because the platform
  // name is handed to it rather than written into it.
  EXPECT_EQ(scripts[5], page_scripts::call(page_scripts::embedded::notification, {R"({"platform":"linux"})"}));
}

// Separates three kinds of refusal: a command the service does not serve is "not found", one
// without a grant is "not allowed by ACL", and a served one with bad arguments gets the reader's
// reason. None of them may show anything.
TEST_F(Notifications, CommandsItAnswersAndLeavesAlone) {
  struct Case {
    std::string identifier;
    Json payload;
    Answer answer;
  };
  const Case cases[] = {
      {"plugin:notification|is_permission_granted", Json::object(), resolved(true)},
      {"plugin:notification|request_permission", Json::object(), resolved("granted")},
      {"plugin:notification|cancel", {{"notifications", {1}}}, rejected("Command cancel not found")},
      {"plugin:notification|register_listener",
       {{"event", "notification"}, {"handler", "__CHANNEL__:1"}},
       rejected("Command register_listener not found")},
      {"plugin:notification|permission_state", Json::object(), rejected("Command permission_state not found")},
      {"plugin:notification|listChannels", Json::object(),
       rejected("Command plugin:notification|listChannels not allowed by ACL")},
      {notify, Json::object(), rejected(options_args + "command notify missing required key options")},
      {notify,
       {{"options", "Hi"}},
       rejected(options_args + "invalid type: string \"Hi\", expected struct NotificationData")},
      {notify, {{"options", {{"title", 5}}}}, rejected(options_args + "invalid type: integer `5`, expected a string")},
  };
  start_app();
  for (const Case& c : cases) {
    // Several cases share the notify identifier, so the payload is needed to tell which one
    // failed.
    SCOPED_TRACE(c.identifier + " " + c.payload.dump());
    EXPECT_EQ(call(c.identifier, c.payload), c.answer);
  }
  // Checked once after the loop: one app served all the cases, so a notification from any of them
  // would still be counted here.
  EXPECT_EQ(desktop().notifications().size(), 0U);
}

// Sends one notify call per case to the same running app and compares the newest recorded
// notification with the expected parts.
TEST_F(Notifications, WhatTheServerIsAskedToShow) {
  // Taken from the clock so that the date lies ahead whenever the test runs.
  const std::string in_an_hour = iso_date(std::chrono::system_clock::now() + std::chrono::hours(1));
  struct Case {
    const char* what;
    Json options;
    // Whether the fake server says it reads markup in the body. The "Tea" options run once with
    // each value: the body stays "Milk & <sugar>" for false and becomes "Milk &amp; &lt;sugar&gt;"
    // for true.
    bool body_markup;
    Shown shown;
  };
  const Case cases[] = {
      {"a title only: no body, no sound", {{"title", "Hi"}}, false, {"NUBO", "", "Hi", "", "silent"}},
      {"an ampersand as typed, the server's own sound",
       {{"title", "Tea"}, {"body", "Milk & <sugar>"}, {"sound", "Default"}},
       false,
       {"NUBO", "", "Tea", "Milk & <sugar>", "default"}},
      {"escaped for a server that reads markup",
       {{"title", "Tea"}, {"body", "Milk & <sugar>"}, {"sound", "Default"}},
       true,
       {"NUBO", "", "Tea", "Milk &amp; &lt;sugar&gt;", "default"}},
      {"no title: the product name", {{"body", "b"}}, false, {"NUBO", "", "NUBO", "b", "silent"}},
      {"a named sound", {{"title", "t"}, {"sound", "Mail"}}, false, {"NUBO", "", "t", "", "message-new-email"}},
      {"a sound name in the wrong case is silence",
       {{"title", "t"}, {"sound", "mail"}},
       false,
       {"NUBO", "", "t", "", "silent"}},
      {"an icon name",
       {{"title", "t"}, {"icon", "dialog-information"}},
       false,
       {"NUBO", "dialog-information", "t", "", "silent"}},
      {"an icon path is not passed on",
       {{"title", "t"}, {"icon", "/etc/passwd"}},
       false,
       {"NUBO", "", "t", "", "silent"}},
      {"a schedule an hour ahead is shown at once",
       {{"title", "Later"}, {"schedule", {{"at", {{"date", in_an_hour}, {"repeating", false}}}}}},
       false,
       {"NUBO", "", "Later", "", "silent"}},
  };
  start_app();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Changed while the app runs: the first two cases use false and the third true, so an answer
    // remembered from an earlier call would fail the third.
    desktop().body_markup = c.body_markup;
    // The record grows across the cases, so the count before the call tells which entry is new.
    const std::size_t before = desktop().notifications().size();
    EXPECT_EQ(call(notify, {{"options", c.options}}), resolved());
    const auto all = shown(desktop());
    // Exactly one more: a dropped notification and a doubled one both fail. The assert also guards
    // back() below against an empty list.
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back(), c.shown);
  }
}

// Proves the order by looking for the answer before settle() is called, and for the notification
// only after it.
TEST_F(Notifications, ThePageIsAnsweredBeforeTheServerIsAsked) {
  start_app();
  std::optional<platform::SchemeResponse> response;
  // The callback writes to the local by reference, so `response` has to outlive the request; it
  // lives to the end of the test.
  shell->on_ipc_request(webview(), post(notify, R"({"options":{"title":"Hi"}})", hosted),
                        [&response](platform::SchemeResponse r) { response = std::move(r); });
  // Runs only what has been posted. The answer must be there already, without settle().
  platform.run_posted();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(body(*response), "null");
  settle();
  EXPECT_EQ(desktop().notifications().size(), 1U);
}

// Holds the server back with an unset promise, queues four notifications behind it, and checks
// that another service still answers.
TEST_F(Notifications, AServerThatDoesNotAnswerHoldsUpNoOtherCommand) {
  // Until set_value() below, the future taken from this promise is not ready, which stands for a
  // server that does not answer.
  std::promise<void> server;
  // Set before the app starts, so no notification can slip past the wait. The future is shared
  // because four notifications depend on it.
  desktop().notification_server_ready = server.get_future().share();
  start_app();
  // Answered at once (the page never waits for the server), each leaves a notification in the desktop lane.
  const auto answered_now = [this](std::string_view identifier, std::string body) -> std::optional<Answer> {
    std::optional<platform::SchemeResponse> response;
    shell->on_ipc_request(webview(), post(identifier, std::move(body), hosted),
                          [&response](platform::SchemeResponse r) { response = std::move(r); });
    // Has to come before run_posted(), so that answers produced by a task are already posted. It
    // returns although notifications are still held, so those do not count as work here.
    shell->tasks().wait_idle();
    platform.run_posted();
    // A missing answer becomes nullopt and fails the comparison, instead of an empty optional
    // being read.
    if (!response) return std::nullopt;
    return answer_of(*response);
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(answered_now(notify, R"({"options":{"title":"Hi"}})"), resolved());
  // The path service's own work goes on at once.
  EXPECT_EQ(answered_now("plugin:path|resolve_directory", R"({"directory":2})"), resolved("/home/ada/.cache"));
  // Still nothing shown, which proves that the answers above came while the server was being
  // waited for.
  EXPECT_EQ(desktop().notifications().size(), 0U);
  // Releases the held notifications; settle() then lets all four through.
  server.set_value();
  settle();
  EXPECT_EQ(desktop().notifications().size(), 4U);
}

// The fake holds an error where it normally holds the markup flag. The page gets the same null as
// after a success, and nothing is recorded.
TEST_F(Notifications, WithoutAServerTheCallStillAnswersNull) {
  desktop().body_markup =
      std::unexpected("The name org.freedesktop.Notifications was not provided by any .service files");
  start_app();
  EXPECT_EQ(call(notify, {{"options", {{"title", "Hi"}}}}), resolved());
  EXPECT_EQ(desktop().notifications().size(), 0U);
}

TEST_F(Notifications, BadAndHugeOptionsAreAnsweredWithTheirTexts) {
  start_app();
  Json many_keys = Json::object();
  // None of the names k0 to k9999 is an option, so only the title added below has any effect.
  for (int i = 0; i < 10'000; ++i) many_keys["k" + std::to_string(i)] = i;
  many_keys["title"] = "Many";
  // 1 << 20 is 1,048,576 bytes.
  const std::string big(1 << 20, 'b');
  struct Case {
    const char* what;
    // Raw text rather than Json, since a Json object could not hold the repeated key of the first
    // case.
    std::string body;
    Answer answer;
  };
  const Case cases[] = {
      {"a duplicate key", R"({"options":{"title":"a","title":"b"}})",
       rejected(options_args + "duplicate field `title`")},
      {"null where a boolean belongs", R"({"options":{"silent":null}})",
       rejected(options_args + "invalid type: null, expected a boolean")},
      {"a NUL is carried, not cut", R"({"options":{"title":"a\u0000b"}})", resolved()},
      {"ten thousand unknown keys", Json{{"options", many_keys}}.dump(), resolved()},
      {"a body of a mebibyte", Json{{"options", {{"body", big}}}}.dump(), resolved()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call_raw(notify, c.body), c.answer);
  }
  const auto all = desktop().notifications();
  // Three of the five cases resolve, and they are recorded in the order of the table.
  ASSERT_EQ(all.size(), 3U);
  // The explicit length keeps the NUL; built from the literal alone, the string would stop after
  // "a".
  EXPECT_EQ(all[0].title, std::string("a\0b", 3));
  EXPECT_EQ(all[1].title, "Many");
  EXPECT_EQ(all[2].body, big);
}

TEST_F(Notifications, NotUtf8OnTheMessageChannelGetsAConsoleError) {
  start_app("velix://localhost/");
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28, an opening parenthesis, cannot continue one.
  const std::string text = message_text(notify, "{\"options\":{\"title\":\"\xc3\x28\"}}");
  const auto scripts = message(text);
  settle();
  ASSERT_EQ(scripts.size(), 1U);
  // The column counts from the start of the whole message, so it moves if message_text() puts more
  // or less ahead of the payload.
  EXPECT_EQ(scripts[0], page_scripts::console_error("parse error at line 1, column 153: syntax error while parsing "
                                                    "value - invalid string: ill-formed UTF-8 byte; last read: "
                                                    "'\"\xc3('"));
  EXPECT_EQ(desktop().notifications().size(), 0U);
}

/// A desktop that takes notifications as documents, as the Windows edition does.
class WindowsToasts : public ServiceFixture {
 protected:
  struct Toast {
    std::string app_id;
    std::string document;
    friend bool operator==(const Toast&, const Toast&) = default;
  };

  // Sets up the desktop before start(), then registers the services by hand. The tests may still
  // change `executable` afterwards, because it is read again for each notification.
  void start_windows_app(std::string executable_dir) {
    desktop().executable = std::move(executable_dir);
    desktop().form = platform::NotificationForm::document;
    Builder builder;
    builder.register_service(services::opener_service());
    builder.register_service(services::notification_service());
    builtin::register_builtins(builder);
    builder.set_command_handler(nubo::dispatch_greeting);
    // The builder is moved from here and must not be used again.
    start(PlatformForm::windows_form(), std::move(builder));
  }

  /// The documents handed to the desktop, with the identity each is shown under.
  std::vector<Toast> toasts() {
    std::vector<Toast> out;
    for (const auto& n : desktop().notifications()) out.push_back({n.app_id, n.document});
    return out;
  }
};

// Does not end in a build folder, so toasts are shown under the app's own identifier.
const std::string installed_dir = R"(C:\Users\ada\AppData\Local\Programs\NUBO)";
// The identity expected when the program runs from a target\debug or target\release folder.
const std::string powershell = R"({1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\WindowsPowerShell\v1.0\powershell.exe)";

// The documents are written out in full: the notifier gets this text byte for byte, indents and empty slots
// included.
TEST_F(WindowsToasts, TheNotifierGetsTheDocumentUnderTheIdentityOfWhereTheProgramRuns) {
  struct Case {
    const char* what;
    std::string executable_dir;
    // The cases use 6, which selects the ToastText04 template, and 10, which selects ToastGeneric.
    std::uint32_t windows_major;
    Json options;
    Toast toast;
  };
  // The title fills text 1 and the body text 3, while text 2 stays empty. A default sound leaves
  // the audio line blank, whereas an absent or unknown one writes silent="true".
  const Case cases[] = {
      {"a title only, installed",
       installed_dir,
       10,
       {{"title", "Hi"}},
       {"in.nubo.desktop",
        "<toast duration=\"short\" >\n"
        "                <visual>\n"
        "                    <binding template=\"ToastGeneric\">\n"
        "                        \n"
        "                        <text id=\"1\">Hi</text><text id=\"2\"></text><text id=\"3\"></text>\n"
        "                        \n"
        "                    </binding>\n"
        "                </visual>\n"
        "                <audio silent=\"true\" />\n"
        "                \n"
        "            </toast>"}},
      {"escaped body, default sound, run from a release folder of the source tree",
       R"(D:\src\nubo\target\release)",
       10,
       {{"body", "Tom & \"Jerry\" <x>"}, {"sound", "Default"}},
       {powershell,
        "<toast duration=\"short\" >\n"
        "                <visual>\n"
        "                    <binding template=\"ToastGeneric\">\n"
        "                        \n"
        "                        <text id=\"1\">NUBO</text><text id=\"2\"></text>"
        "<text id=\"3\">Tom &amp; &quot;Jerry&quot; &lt;x&gt;</text>\n"
        "                        \n"
        "                    </binding>\n"
        "                </visual>\n"
        "                \n"
        "                \n"
        "            </toast>"}},
      {"a looping sound on Windows 8, run from a debug folder",
       R"(C:\b\target\debug)",
       6,
       {{"title", "it's"}, {"sound", "Alarm2"}, {"schedule", {{"at", {{"date", "2030-01-01T00:00:00Z"}}}}}},
       {powershell,
        "<toast duration=\"short\" >\n"
        "                <visual>\n"
        "                    <binding template=\"ToastText04\">\n"
        "                        \n"
        "                        <text id=\"1\">it&apos;s</text><text id=\"2\"></text><text id=\"3\"></text>\n"
        "                        \n"
        "                    </binding>\n"
        "                </visual>\n"
        "                <audio src=\"ms-winsoundevent:Notification.Looping.Alarm2\" />\n"
        "                \n"
        "            </toast>"}},
      {"a folder that only contains the development folder's name",
       R"(C:\target\release\NUBO)",
       10,
       {{"title", "x"}, {"sound", "alarm2"}},
       {"in.nubo.desktop",
        "<toast duration=\"short\" >\n"
        "                <visual>\n"
        "                    <binding template=\"ToastGeneric\">\n"
        "                        \n"
        "                        <text id=\"1\">x</text><text id=\"2\"></text><text id=\"3\"></text>\n"
        "                        \n"
        "                    </binding>\n"
        "                </visual>\n"
        "                <audio silent=\"true\" />\n"
        "                \n"
        "            </toast>"}},
  };
  start_windows_app(installed_dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = toasts().size();
    // The version and the folder change between calls on one running app, so a value kept from the
    // start would fail the later cases.
    desktop().system_major = c.windows_major;
    desktop().executable = c.executable_dir;
    EXPECT_EQ(call(notify, {{"options", c.options}}), resolved());
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), before + 1) << "one notification, in the document form";
    EXPECT_EQ(shown.back(), c.toast);
  }
}

// The path is needed to choose the identity, so without it there is no toast, and the call is
// rejected with the desktop's own text, without the invalid-args prefix.
TEST_F(WindowsToasts, AnUnreadableExecutablePathIsTheOneFailureThePageSees) {
  start_windows_app(installed_dir);
  desktop().executable = std::unexpected("The specified module could not be found. (os error 126)");
  EXPECT_EQ(call(notify, {{"options", {{"title", "Hi"}}}}),
            rejected("The specified module could not be found. (os error 126)"));
  EXPECT_TRUE(toasts().empty());
  // Malformed options are refused before the path is read.
  EXPECT_EQ(call(notify, {{"options", {{"title", 1}}}}),
            rejected(options_args + "invalid type: integer `1`, expected a string"));
}

// The refusal comes after the page has its answer, so the page sees null and no error is logged.
TEST_F(WindowsToasts, AToastWindowsRefusesIsDroppedAfterTheAnswer) {
  desktop().failures["show_notification"] = "WinRT originate error - 0x80070490 : 'Element not found.'";
  start_windows_app(installed_dir);
  EXPECT_EQ(call(notify, {{"options", {{"title", "Hi"}}}}), resolved());
  // The fake records the toast even though it then reports the failure, so one entry shows that it
  // was handed over.
  EXPECT_EQ(toasts().size(), 1U);
  EXPECT_TRUE(errors.empty()) << "nothing is logged";
  // The permission commands do not depend on the toasts.
  EXPECT_EQ(call("plugin:notification|request_permission", Json::object()), resolved("granted"));
}

}  // namespace
}  // namespace velix::testing
