// The dispatcher and both transports on the fake platform: checks, routing, every rejection text, answers.
#include <gtest/gtest.h>

#include <thread>

#include "bridge/answers.hpp"
#include "bridge/names.hpp"
#include "bridge/transport.hpp"
#include "bridge_fixture.hpp"
#include "support/json_args.hpp"
#include "support/task_pool.hpp"

namespace velix::testing {
namespace {

// What the greet command resolves for `{"name":"Ada"}`, the payload most tests here send. It must
// stay above the Routing rows, which copy it while the file's globals are being initialized from
// top to bottom.
const std::string greeting = "Hello, Ada! You've been greeted from Vesk!";
// A string rather than a view, so that tests can append a path, as in `hosted + "/app"`. Calls
// from here are judged by other grants than calls from the app's local origin: greet, for one, is
// refused.
const std::string hosted = std::string(nubo::hosted_origin);

/// A granted command ("plugin:notification|batch") whose service answers what the test asks for.
Service answering_service(std::function<void(Invoke&, Responder&)> answer) {
  // The empty list declares nothing beyond the handler. `answer` is moved into the handler, so
  // whatever it captures by reference must outlive every call the shell makes to this service.
  return Service::fixed("notification", {},
                        [answer = std::move(answer)](std::string_view command, Invoke& invoke, Responder& responder) {
                          // False tells the dispatcher that the service does not know the command,
                          // which the page sees as "Command cancel not found". True claims the
                          // call, and from then on the answer is the responder's affair, even if
                          // it comes much later.
                          if (command != "batch") return false;
                          answer(invoke, responder);
                          return true;
                        });
}

// Builds the script that the web view should be given for an answer. `value` must already be JSON
// text, since it is pasted in as it is; `form` is put between quotes without escaping. With id 22,
// value `"no"` and form "value" the script ends in `(22, "no");`, while "json-text" adds the form
// as a third argument.
std::string expected_answer(std::uint32_t id, std::string_view value, std::string_view form) {
  if (form == "value") {
    // The "value" form has a page function of its own that takes two arguments, so the form is not
    // named in the call.
    return "(" + std::string(page_scripts::detail::answer_value) + ")(" + std::to_string(id) + ", " +
           std::string(value) + ");";
  }
  return "(" + std::string(page_scripts::detail::answer) + ")(" + std::to_string(id) + ", " + std::string(value) +
         ", \"" + std::string(form) + "\");";
}

// One call and its expected outcome. `ok` picks the expected Velix-Response header, while `answer`
// is compared as a JSON string in both cases, because a rejection travels in the same shape as a
// result.
struct RouteCase {
  std::string name;
  PlatformForm form;
  std::string identifier;
  std::string origin;  // empty: the form's local origin
  bool ok;
  std::string answer;  // the JSON string the page receives
};

// GoogleTest finds this by the type's namespace and prints the case by name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

// ShellFixture already derives from the GoogleTest base class, so the parameter comes in through
// WithParamInterface and not through TestWithParam, which would bring in that base a second time.
class Routing : public ShellFixture, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routing, AnswersOnTheSchemeTransport) {
  const auto& c = GetParam();
  Builder builder;
  // Only greet and the notification service are registered, not the built-in services. That is why
  // `plugin:tray|new` can pass the grants and still end in "plugin tray not found", while
  // `plugin:event|emit` gets as far as its argument check without a service from this builder.
  builder.set_command_handler(nubo::dispatch_greeting);
  builder.register_service(answering_service([](Invoke&, Responder&) { /* handled, but leaves "batch" alone */ }));
  start(c.form, std::move(builder));
  // The notification service only knows "batch"; anything else falls through to "not found".
  auto response = send(post(c.identifier, R"({"name":"Ada"})", c.origin));
  // ASSERT leaves the test here; the lines below dereference the optional, which is undefined when
  // no answer came.
  ASSERT_TRUE(response.has_value());
  // This header alone tells a result from a rejection: the content type and the JSON string body
  // look the same for both.
  EXPECT_EQ(header(*response, "Velix-Response"), c.ok ? "ok" : "error");
  EXPECT_EQ(header(*response, "content-type"), "application/json");
  EXPECT_EQ(header(*response, "access-control-allow-origin"), "*");
  // A page on another origin can read a custom response header only when it is listed here, so
  // without this line the page could not tell "ok" from "error".
  EXPECT_EQ(header(*response, "access-control-expose-headers"), "Velix-Response");
  EXPECT_EQ(body(*response), Json(c.answer).dump());
  // Refusals by the grants or by lookup are for the page alone. Lines in `errors` come from other
  // events, such as a wrong invoke key.
  EXPECT_TRUE(errors.empty());
}

// Both forms are defined before the suite below because its rows copy them during static
// initialization; moved underneath, the rows would copy objects that are not yet constructed.
const auto linux_form = PlatformForm::linux_form();
const auto windows_form = PlatformForm::windows_form();

INSTANTIATE_TEST_SUITE_P(
    Dispatch, Routing,
    ::testing::Values(
        RouteCase{"GreetLocalLinux", linux_form, "greet", "", true, greeting},
        RouteCase{"GreetLocalWindows", windows_form, "greet", "", true, greeting},
        RouteCase{"GreetOtherSchemeLocalLinux", linux_form, "greet", "ipc://localhost", true, greeting},
        RouteCase{"GreetOtherSchemeLocalWindows", windows_form, "greet", "http://ipc.localhost", true, greeting},
        RouteCase{"GreetHosted", linux_form, "greet", hosted, false, "Command greet not allowed by ACL"},
        RouteCase{"WindowsAddressOnLinuxIsRemote", linux_form, "greet", "http://velix.localhost", false,
                  "Command greet not allowed by ACL"},
        RouteCase{"LinuxAddressOnWindowsIsRemote", windows_form, "greet", "velix://localhost", false,
                  "Command greet not allowed by ACL"},
        RouteCase{"OtherCaseIsNotGreet", linux_form, "Greet", "", false, "Command Greet not found"},
        RouteCase{"PluginWithoutBar", linux_form, "plugin:event", "", false, "Command plugin:event not allowed by ACL"},
        RouteCase{"UngrantedSetter", linux_form, "plugin:window|set_title", hosted, false,
                  "Command plugin:window|set_title not allowed by ACL"},
        RouteCase{"OtherHost", linux_form, "plugin:event|emit", "https://evil.example", false,
                  "Command plugin:event|emit not allowed by ACL"},
        RouteCase{"GrantedButNoService", linux_form, "plugin:tray|new", hosted, false, "plugin tray not found"},
        RouteCase{"GrantedButUnknownCommand", linux_form, "plugin:notification|cancel", hosted, false,
                  "Command cancel not found"},
        RouteCase{"ChannelFetchSkipsTheGrants", linux_form, "plugin:__VELIX_CHANNEL__|fetch", hosted, false,
                  "missing Velix-Channel-Id header"},
        RouteCase{"EventWithBadArgs", windows_form, "plugin:event|emit", hosted, false,
                  "invalid args `event` for command `emit`: command emit missing required key event"}),
    [](const auto& info) { return info.param.name; });

// One shell decides many callers in turn: each call gets its own caller's outcome, whatever was decided before
// for another origin or identifier (more callers than the dispatcher keeps decisions for, visited three times).
TEST_F(ShellFixture, EachCallerIsDecidedOnItsOwnWhateverCameBefore) {
  Builder builder;
  builder.set_command_handler(nubo::dispatch_greeting);
  builder.register_service(answering_service([](Invoke&, Responder& responder) { responder.resolve("batched"); }));
  start(linux_form, std::move(builder));
  // Neighbouring rows share an identifier and differ in origin, or the other way round. A
  // remembered decision looked up by only one of the two would show at once: greet is allowed from
  // the local origin in the first row and must be refused from the hosted one in the second.
  const struct {
    std::string identifier;
    std::string origin;
    std::string answer;
  } callers[] = {
      {"greet", "", greeting},
      {"greet", hosted, "Command greet not allowed by ACL"},
      {"greet", "ipc://localhost", greeting},
      {"greet", "http://velix.localhost", "Command greet not allowed by ACL"},
      {"plugin:notification|batch", hosted, "batched"},
      {"plugin:notification|batch", "https://evil.example", "Command plugin:notification|batch not allowed by ACL"},
      {"plugin:notification|batch", hosted + "/deeper/page", "batched"},
      {"plugin:window|set_title", hosted, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:event|emit", "https://evil.example", "Command plugin:event|emit not allowed by ACL"},
      {"plugin:tray|new", hosted, "plugin tray not found"},
      {"plugin:notification|batch", "", "batched"},
  };
  // The first pass meets an empty memory, the later ones whatever the earlier calls left behind;
  // the answers must not differ between them.
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& caller : callers) {
      SCOPED_TRACE(caller.identifier + " from " + caller.origin);
      auto response = send(post(caller.identifier, R"({"name":"Ada"})", caller.origin));
      ASSERT_TRUE(response.has_value());
      EXPECT_EQ(body(*response), Json(caller.answer).dump());
    }
  }
}

// One way to spoil a well-formed greet request. `change` edits the request in place and `text` is
// the exact body expected, compared without JSON quoting unless the row puts it in itself.
struct BadRequest {
  std::string name;
  std::function<void(platform::SchemeRequest&)> change;
  std::string text;
};

void PrintTo(const BadRequest& c, std::ostream* out) { *out << c.name; }

class MalformedRequests : public ShellFixture, public ::testing::WithParamInterface<BadRequest> {};

// Removes every header called `name`, compared with its case, and then appends the new value if
// there is one; nullopt only removes. The removal is needed because the first of repeated headers
// counts, so a second one appended after the original would change nothing. `name` is read after
// the removal and so must not point into the request's own headers.
void set_header(platform::SchemeRequest& request, std::string_view name, std::optional<std::string> value) {
  std::erase_if(request.headers, [name](const auto& h) { return h.name == name; });
  if (value) request.headers.push_back({std::string(name), *value});
}

TEST_P(MalformedRequests, GetTheirPlainText) {
  start();
  // The request starts out valid, so the refusal can be traced to the one change the row makes.
  auto request = post("greet", R"({"name":"Ada"})");
  GetParam().change(request);
  auto response = send(std::move(request));
  ASSERT_TRUE(response.has_value());
  // Requests refused by the transport answer in plain text and carry no Velix-Response header.
  // That sets them apart from a command's rejection, which is JSON with the header set to "error".
  EXPECT_EQ(header(*response, "content-type"), "text/plain");
  EXPECT_EQ(header(*response, "Velix-Response"), "<absent>");
  // The page still needs this header to read the refusal's text across origins.
  EXPECT_EQ(header(*response, "access-control-allow-origin"), "*");
  EXPECT_EQ(body(*response), GetParam().text);
}

TEST(KnownUrls, RemembersOnlyWhatParsed) {
  transport::KnownUrls known;
  // More valid texts than it keeps, each asked twice, with texts that never parse in between.
  const std::string valid[] = {"https://a.example",    "velix://localhost", "https://b.example:8443",
                               "http://ipc.localhost", "https://c.example", "https://a.example"};
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& text : valid) {
      SCOPED_TRACE(text);
      // Asked twice in a row so that the answer from a fresh parse and the answer from memory are
      // both seen, and have to agree.
      EXPECT_TRUE(known.parses(text));
      EXPECT_TRUE(known.parses(text));
      for (const char* bad : {"", "null", "not a url", "https://exa mple.com"}) {
        SCOPED_TRACE(bad);
        // Each bad text comes back after every good one, so a failure that was wrongly stored as
        // known would turn up as true on a later round.
        EXPECT_FALSE(known.parses(bad));
      }
    }
  }
}

// The platform's way: the head is screened before the body is read, then the request goes on with its body.
TEST_P(MalformedRequests, GetTheSameTextWhenTheHeadIsScreenedFirst) {
  start();
  auto request = post("greet", R"({"name":"Ada"})");
  GetParam().change(request);
  // An answer here ends the request; nullopt means that the head is in order and the body may be
  // read. The request is passed without a move because it is still needed for `send` below. Rows
  // with a faulty body, such as BadJson, get their text only from that second step.
  auto response = shell->screen_ipc_request(webview(), request);
  if (!response) response = send(std::move(request));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(body(*response), GetParam().text);
}

// Only a request with this process's key, whose call the grants allow, may have its body read: any other is answered
// by the screen itself, with the text its head earns in the usual order.
TEST_F(ShellFixture, TheScreenAnswersEveryRequestItsHeadRefuses) {
  start();
  // The rows pin down the order of the head's checks. With both a wrong key and no Origin, the
  // missing Origin is reported, so the key's value is compared only after Origin is known to be
  // present; the grants come after the key.
  const struct {
    std::string name;
    std::function<void(platform::SchemeRequest&)> change;
    std::optional<std::string> refusal;  // nullopt: passed on to have its body read
  } cases[] = {
      {"Ours", [](auto&) {}, std::nullopt},
      {"OursWithoutOrigin", [](auto& r) { set_header(r, "Origin", std::nullopt); }, "missing Origin header"},
      // Its body would not even parse: the grants refuse the call first.
      {"OursRefusedByTheGrants",
       [](auto& r) {
         // The hosted origin is a valid one with a valid key, so the refusal can come only from
         // the grants.
         set_header(r, "Origin", std::string(nubo::hosted_origin));
         r.body = {'{', 'x'};
       },
       Json("Command greet not allowed by ACL").dump()},
      {"NoKey", [](auto& r) { set_header(r, "Velix-Invoke-Key", std::nullopt); }, "missing Velix-Invoke-Key header"},
      {"WrongKey", [](auto& r) { set_header(r, "Velix-Invoke-Key", "not-the-key"); },
       std::string(transport::wrong_key_text)},
      {"WrongKeyWithoutOrigin",
       [](auto& r) {
         // Two faults at once: the text returned shows which of them is looked at first.
         set_header(r, "Velix-Invoke-Key", "not-the-key");
         set_header(r, "Origin", std::nullopt);
       },
       "missing Origin header"},
      {"OursByGet", [](auto& r) { r.method = "GET"; }, "only POST and OPTIONS are allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = post("greet", R"({"name":"Ada"})");
    c.change(request);
    const auto screened = shell->screen_ipc_request(webview(), request);
    // ASSERT rather than EXPECT, because the line below dereferences `c.refusal`, which is empty
    // for a request that should have been passed on.
    ASSERT_EQ(screened.has_value(), c.refusal.has_value());
    if (screened) {
      EXPECT_EQ(body(*screened), *c.refusal);
    }
  }
}

// Both MalformedRequests tests run over these rows, once sent straight through and once screened
// first. 4294967296 is 2^32, one more than a 32-bit callback id can hold. The bytes C3 A9 are
// valid UTF-8 but not ASCII, so the header does not count as text. Parser messages are taken from
// `parse_json_payload` itself, so the rows follow its wording.
INSTANTIATE_TEST_SUITE_P(
    SchemeTransport, MalformedRequests,
    ::testing::Values(
        BadRequest{"Get", [](auto& r) { r.method = "GET"; }, "only POST and OPTIONS are allowed"},
        BadRequest{"MissingKeyComesFirst", [](auto& r) { r.headers.clear(); }, "missing Velix-Invoke-Key header"},
        BadRequest{"KeyNotText", [](auto& r) { set_header(r, "Velix-Invoke-Key", "\xC3\xA9"); },
                   "Velix invoke key header value must be a string"},
        BadRequest{"MissingOrigin", [](auto& r) { set_header(r, "Origin", std::nullopt); }, "missing Origin header"},
        BadRequest{"OriginNotText", [](auto& r) { set_header(r, "Origin", "\x01"); },
                   "Origin header value must be a string"},
        BadRequest{"OriginNotUrl", [](auto& r) { set_header(r, "Origin", "null"); },
                   "Origin header is not a valid URL"},
        BadRequest{"MissingCallback", [](auto& r) { set_header(r, "Velix-Callback", std::nullopt); },
                   "missing Velix-Callback header"},
        BadRequest{"CallbackNotText", [](auto& r) { set_header(r, "Velix-Callback", "\xFF"); },
                   "Velix callback header value must be a string"},
        BadRequest{"CallbackNotNumeric", [](auto& r) { set_header(r, "Velix-Callback", "1x"); },
                   "Velix callback header value must be a numeric string"},
        BadRequest{"CallbackTooLarge", [](auto& r) { set_header(r, "Velix-Callback", "4294967296"); },
                   "Velix callback header value must be a numeric string"},
        BadRequest{"MissingError", [](auto& r) { set_header(r, "Velix-Error", std::nullopt); },
                   "missing Velix-Error header"},
        BadRequest{"ErrorNotText", [](auto& r) { set_header(r, "Velix-Error", "\x7F"); },
                   "Velix error header value must be a string"},
        BadRequest{"ErrorNegative", [](auto& r) { set_header(r, "Velix-Error", "-1"); },
                   "Velix error header value must be a numeric string"},
        BadRequest{"ContentTypeUnparsable", [](auto& r) { set_header(r, "Content-Type", "json"); },
                   "unknown content type"},
        BadRequest{"ContentTypeNotImplemented",
                   [](auto& r) { set_header(r, "Content-Type", "text/html; charset=utf-8"); },
                   "content type text/html; charset=utf-8 is not implemented"},
        BadRequest{"BadJson",
                   [](auto& r) {
                     // The same two characters as the text given to the parser below; the head
                     // stays valid, so the request gets as far as the JSON parse.
                     r.body = {'{', 'x'};
                   },
                   parse_json_payload("{x").error()},
        BadRequest{"InvalidUtf8InJson",
                   [](auto& r) {
                     // C3 opens a two-byte UTF-8 sequence, but 28 is an ordinary "(" and not a
                     // continuation byte, so the text is broken inside an otherwise complete JSON
                     // string.
                     r.body = {'"', 0xC3, 0x28, '"'};
                   },
                   parse_json_payload("\"\xC3\x28\"").error()}),
    [](const auto& info) { return info.param.name; });

TEST_F(ShellFixture, PreflightAllowsEveryHeader) {
  start();
  auto request = post("greet", "");
  // A browser sends OPTIONS on its own before a cross-origin POST with custom headers, and sends
  // the POST only if the answer allows those headers.
  request.method = "OPTIONS";
  auto response = send(std::move(request));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(header(*response, "access-control-allow-headers"), "*");
  EXPECT_EQ(header(*response, "access-control-allow-origin"), "*");
  // An empty body shows that no command ran: greet would have left a result or a rejection in it.
  EXPECT_TRUE(response->body.empty());
}

TEST_F(ShellFixture, SchemeBodyRules) {
  start();
  // The transport never sends an empty JSON body: one that arrives so was lost on the way, and greet never runs
  // (it would refuse the empty object with its missing-key text). The answer tells the page to send it again.
  auto empty = send(post("greet", ""));
  EXPECT_EQ(empty->status, 422);
  EXPECT_EQ(header(*empty, "Velix-Response"), "body-lost");
  // The page has to be able to read "body-lost", or it could not know that it should repeat the
  // call.
  EXPECT_EQ(header(*empty, "access-control-expose-headers"), "Velix-Response");
  EXPECT_EQ(body(*empty), "the request body was lost on its way to the host");
  // Bytes may be empty: no content type means bytes, and greet refuses a bytes payload.
  auto no_bytes = post("greet", "");
  set_header(no_bytes, "Content-Type", std::nullopt);
  // "error" and not "body-lost": without a JSON content type an empty body is a legitimate
  // payload, so the call reaches greet, and it is greet that refuses it.
  EXPECT_EQ(header(*send(std::move(no_bytes)), "Velix-Response"), "error");
  // No content type means bytes; greet refuses a bytes payload.
  auto request = post("greet", "abc");
  set_header(request, "Content-Type", std::nullopt);
  auto bytes = send(std::move(request));
  EXPECT_EQ(body(*bytes), Json("invalid args `name` for command `greet`: command greet expected a value for key "
                               "name but the IPC call used a bytes payload")
                              .dump());
  // A repeated header: the first one counts.
  auto repeated = post("greet", R"({"name":"Ada"})");
  repeated.headers.push_back({"Velix-Callback", "999"});
  auto first = send(std::move(repeated));
  EXPECT_EQ(header(*first, "Velix-Response"), "ok");
  // A huge body is read and answered like any other.
  std::string huge = R"({"name":")" + std::string(8 << 20, 'a') + R"("})";
  // 8 << 20 is 8,388,608 characters, far below the limit of 67,108,864 bytes, so size alone must
  // not refuse it. `send` settles before it returns, so an answer that has to wait for a worker is
  // also collected.
  auto big = send(post("greet", huge));
  EXPECT_EQ(header(*big, "Velix-Response"), "ok");
  // Only the lengths are compared, which keeps a failure from printing two texts of 8 MiB.
  EXPECT_EQ(big->body.size(),
            Json("Hello, " + std::string(8 << 20, 'a') + "! You've been greeted from Vesk!").dump().size());
}

TEST_F(ShellFixture, BodiesAboveTheLimitOrUnreadAreRefusedWithTheirText) {
  start();
  // The shell hands the limit and its refusal text to the web view when the window is created, so
  // whoever measures the body first refuses it at the same size and with the same words. 67108864
  // is 64 * 1024 * 1024.
  EXPECT_EQ(webview().spec().max_ipc_body, bridge::max_call_body);
  const std::string too_large = "request body exceeds the limit of 67108864 bytes";
  // The text the page's own relay shows for a message it refuses by length.
  EXPECT_EQ(webview().spec().ipc_body_too_large_text, too_large);
  auto large = post("greet", "");
  // The flag stands for a body the platform stopped reading; the request itself carries no bytes
  // here, and the empty body must not be taken for a lost one.
  large.body_too_large = true;
  const auto refused = send(std::move(large));
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(body(*refused), too_large);
  auto unread = post("greet", "");
  // The platform's own description of the failure is kept and put after a fixed prefix, so the
  // page learns why the read failed.
  unread.body_error = "Stream has outstanding operation";
  EXPECT_EQ(body(*send(std::move(unread))), "failed to read the request body: Stream has outstanding operation");
  // A page message above the limit is refused before it is parsed.
  const std::string message_above = message_text("greet", "\"" + std::string(bridge::max_call_body, 'a') + "\"");
  // The payload has `max_call_body` letters, and its quotes and the envelope push the whole text
  // over the limit. The refusal goes to the console, not to error callback 22.
  const auto scripts = message(message_above);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], page_scripts::console_error(too_large));
}

TEST_F(ShellFixture, PercentEncodedIdentifierIsDecodedLossily) {
  // %3A becomes ":" and %7C becomes "|", which undoes the escaping that `post` applies to an
  // identifier.
  EXPECT_EQ(transport::identifier_from_url("ipc://localhost/plugin%3Aevent%7Clisten"), "plugin:event|listen");
  // The query and the fragment are cut off; left in, they would make the name an unknown command.
  EXPECT_EQ(transport::identifier_from_url("http://ipc.localhost/greet?x=1#y"), "greet");
  // FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD. The
  // identifier therefore stays valid text that can be quoted in a JSON answer.
  EXPECT_EQ(transport::identifier_from_url("ipc://localhost/%FF"), "\xEF\xBF\xBD");
  // An address without a path gives an empty identifier and not an error; refusing it is left to
  // the steps that follow.
  EXPECT_EQ(transport::identifier_from_url("ipc://localhost"), "");
}

TEST_F(ShellFixture, WebViewThatIsGoneIsRefused) {
  start();
  // This web view bears the label "main", just like the one the shell opened, but is a different
  // object. The label alone must not be enough to be accepted.
  platform::fake::FakeWindow window(platform::WindowSpec{.label = "main"});
  platform::fake::FakeWebView stranger(platform::WebViewSpec{.label = "main"}, window);
  std::optional<platform::SchemeResponse> answer;
  // Called directly and not through `send`, because `send` uses the fixture's own web view. No
  // posted task is run, so the refusal has to arrive before the call returns.
  shell->on_ipc_request(stranger, post("greet", "{}"), [&](platform::SchemeResponse r) { answer = std::move(r); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(body(*answer), "failed to acquire webview reference");
}

TEST_F(ShellFixture, WrongKeyIsRefusedWithAStderrLineThatNamesNoKey) {
  start();
  auto wrong = post("greet", R"({"name":"Ada"})");
  set_header(wrong, "Velix-Invoke-Key", "nope");
  // The request is refused by its head, so its body is never read; the message gets no answer at all.
  const auto refused = send(std::move(wrong));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(body(*refused), "invalid Velix-Invoke-Key header");
  EXPECT_EQ(header(*refused, "Velix-Response"), "<absent>");
  // An empty key counts as a wrong one. The page gets no script at all, neither for its callbacks
  // nor for the console.
  EXPECT_TRUE(message(message_text("greet", R"({"name":"Ada"})", "{}", "")).empty());
  // One line for the scheme request and one for the message: both transports report in the same
  // words.
  ASSERT_EQ(errors.size(), 2u);
  const std::string line = "__VELIX_INVOKE_KEY__ expected the invoke key of this process but received another one\n";
  EXPECT_EQ(errors[0], line);
  EXPECT_EQ(errors[1], line);
  // The line goes to stderr, where others may read it, so the real key must not be part of it.
  for (const auto& error : errors) EXPECT_EQ(error.find("HelloWorldHelloWorld"), std::string::npos) << error;
  // A message without the key at all does not parse.
  const auto scripts = message(R"({"cmd":"greet","callback":1,"error":2,"payload":{}})");
  ASSERT_EQ(scripts.size(), 1u);
  // Without the field the text is not a complete message, which is a parse error for the console;
  // a key that is present but wrong gives a stderr line and silence towards the page.
  EXPECT_EQ(scripts[0], page_scripts::console_error("missing field `__VELIX_INVOKE_KEY__`"));
}

TEST_F(ShellFixture, WrongKeysAreReportedAFewTimesPerDocument) {
  start();
  // Every one of the 50 messages goes unanswered, whether or not it is still reported.
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(message(message_text("greet", "{}", "{}", "wrong")).empty());
  // Three lines for 50 messages: the other 47 are dropped in silence, so a page that keeps trying
  // cannot flood stderr. The third line announces this.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_TRUE(errors[2].ends_with("(further ones from this document are not reported)\n")) << errors[2];
  // A new document is reported again.
  webview().set_url("https://app.nubo.in/next");
  EXPECT_TRUE(message(message_text("greet", "{}", "{}", "wrong")).empty());
  // Three lines from the old document and one from the new: the count is kept for each document
  // and starts again.
  EXPECT_EQ(errors.size(), 4u);
}

TEST_F(ShellFixture, GreetTravelsFromPageMessageToAnswerScript) {
  // The start address is local, which greet needs in order to be allowed. `set_command_handler`
  // hands back the builder it was called on, and the move passes that temporary's contents into
  // `start`.
  start(PlatformForm::linux_form(), std::move(Builder().set_command_handler(nubo::dispatch_greeting)),
        "velix://localhost/index.html");
  const auto scripts = message(message_text("greet", R"({"name":"Ada"})"));
  ASSERT_EQ(scripts.size(), 1u);
  // `message_text` names 11 as the callback for success and 22 for failure; the id in the script
  // is how the page tells the two outcomes apart.
  EXPECT_EQ(scripts[0], expected_answer(11, Json(greeting).dump(), "value"));

  // The same call from the hosted page is refused through the error callback.
  webview().set_url(hosted + "/app");
  // The message text is the same as before. Only the web view's address has changed, so the caller
  // is taken from the web view and not from anything the message says.
  const auto refused = message(message_text("greet", R"({"name":"Ada"})"));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], expected_answer(22, R"("Command greet not allowed by ACL")", "value"));
}

TEST_F(ShellFixture, AMessageTheEngineLetsUsAnswerDirectlyIsAnsweredByReplyNotByScript) {
  start(PlatformForm::linux_form(), std::move(Builder().set_command_handler(nubo::dispatch_greeting)),
        "velix://localhost/index.html");
  std::vector<std::string> replies;
  // Hides the fixture's `send`. It passes a reply function along with the message and returns how
  // many scripts the web view was made to evaluate, which has to be 0 for each call.
  const auto send = [&](const std::string& text) {
    const std::size_t before = webview().scripts.size();
    shell->on_page_message(webview(), text, [&replies](std::string reply) { replies.push_back(std::move(reply)); });
    // Answers are posted to the UI thread, so `replies` fills only once the posted tasks have run.
    platform.run_posted();
    return webview().scripts.size() - before;
  };
  EXPECT_EQ(send(message_text("greet", R"({"name":"Ada"})")), 0u);
  // An array has no `name` member, so greet rejects the call. This shows that a rejection also
  // takes the reply path.
  EXPECT_EQ(send(message_text("greet", "[]")), 0u);
  // However large, a reply is never parked: no script is compiled for it.
  EXPECT_EQ(send(message_text("plugin:event|emit", R"({"event":"x","payload":null})")), 0u);
  ASSERT_EQ(replies.size(), 3u);
  // The value stands in the reply as plain JSON and not as JSON inside a string, so the page needs
  // no second parse.
  EXPECT_EQ(replies[0], R"({"callback":11,"form":"value","value":)" + Json(greeting).dump() + "}");
  // The second reply belongs to the array payload and therefore carries the error id.
  EXPECT_EQ(Json::parse(replies[1]).at("callback"), 22);
  EXPECT_EQ(replies[2], R"({"callback":11,"form":"value","value":null})");
  // A wrong key, or an answer for a document that has gone, is never replied.
  EXPECT_EQ(send(message_text("greet", R"({"name":"Ada"})", "{}", "wrong")), 0u);
  // Still three: the message with the wrong key added neither a reply nor a script.
  EXPECT_EQ(replies.size(), 3u);
}

TEST(Answers, RepliesCarryTheCallbackTheFormAndTheValue) {
  // Success goes to id 5 and failure to id 6, as the expected texts below show.
  const answers::MessageAnswer answer{5, 6, false};
  EXPECT_EQ(answers::reply_text(answer, InvokeResult(Payload(Json{{"a", 1}}))),
            R"({"callback":5,"form":"value","value":{"a":1}})");
  // JSON has no bytes, so they are written as a list of numbers, and the form "bytes" tells the
  // page to turn them back. 0 and 255 are the ends of the range.
  EXPECT_EQ(answers::reply_text(answer, InvokeResult(Payload(Bytes{0, 7, 255}))),
            R"({"callback":5,"form":"bytes","value":[0,7,255]})");
  // A rejection differs only in the id it is sent to; its form is "value" like that of any JSON
  // result.
  EXPECT_EQ(answers::reply_text(answer, InvokeResult(std::unexpected(Json("no")))),
            R"({"callback":6,"form":"value","value":"no"})");
  // No bytes at all still say "bytes", or the page would take the result for an ordinary empty
  // array.
  EXPECT_EQ(answers::reply_text(answer, InvokeResult(Payload(Bytes{}))), R"({"callback":5,"form":"bytes","value":[]})");
  // Bytes held through a shared pointer give the same text as the answer's own bytes above; who
  // owns them must not show on the page.
  EXPECT_EQ(answers::reply_text(answer, InvokeResult(Payload(std::make_shared<const Bytes>(Bytes{0, 7, 255})))),
            R"({"callback":5,"form":"bytes","value":[0,7,255]})");
}

TEST_F(ShellFixture, MalformedPageMessagesGoToTheConsole) {
  start();
  struct Case {
    std::string text;
    std::string console;
  };
  // Each text fails in one place. Where a text has a key it stands last, so the head reader finds
  // none and the text is parsed only to tell the console what is wrong with it. The 200 open
  // brackets test deep nesting that is never closed.
  const std::vector<Case> cases = {
      {"not json", parse_json_payload("not json").error()},
      {"\"\xC3\x28\"", parse_json_payload("\"\xC3\x28\"").error()},
      {std::string(200, '['), parse_json_payload(std::string(200, '[')).error()},
      {"[1]", "invalid type: sequence, expected struct Message"},
      {R"({"cmd":5,"callback":1,"error":2,"payload":{},"__VELIX_INVOKE_KEY__":"k"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"cmd":"greet","callback":-1,"error":2,"payload":{},"__VELIX_INVOKE_KEY__":"k"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"greet","callback":1,"error":2,"__VELIX_INVOKE_KEY__":"k"})", "missing field `payload`"},
      {R"({"cmd":"greet","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":1},)"
       R"("__VELIX_INVOKE_KEY__":"k"})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    const auto scripts = message(c.text);
    ASSERT_EQ(scripts.size(), 1u) << c.text;
    EXPECT_EQ(scripts[0], page_scripts::console_error(c.console)) << c.text;
  }
  // The key "k" is wrong, yet no stderr line appears, because none of these texts gets through the
  // parse as a complete message. One that does, with its key last, is reported as a wrong key.
  EXPECT_TRUE(errors.empty());
}

TEST_F(ShellFixture, InvalidMessageHeadersAreDropped) {
  platform::HttpHeaders seen;
  start(PlatformForm::linux_form(),
        std::move(Builder().register_service(answering_service([&seen](Invoke& invoke, Responder& r) {
          // Copied out, because the test looks at the headers after the call has ended.
          seen = invoke.headers;
          r.resolve(nullptr);
        }))));
  const auto scripts =
      message(message_text("plugin:notification|batch", "{}",
                           R"({"headers":{"X-Good":"yes","bad name":"x","X-Bad-Value":"\u00e9","X-Number":5}})"));
  ASSERT_EQ(scripts.size(), 1u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "X-Good");
  EXPECT_EQ(seen[0].value, "yes");
}

// Message-channel answers around the park limits: both forms must resolve to the same value.
struct SizeCase {
  std::string name;
  bool bytes;
  // For JSON the length of the serialized text, for bytes their number; the two kinds have
  // different limits.
  std::size_t size;
  // Set when the page reports that it cannot use the custom scheme. Parked data might then be out
  // of its reach, so the answer has to come directly, whatever its size.
  bool blocked;
  // Whether the page should receive a script that fetches the answer instead of the answer itself.
  bool parked;
  /// Bytes their owner keeps (an image's pixels) rather than bytes of the answer's own: the page sees the same.
  bool shared = false;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class MessageAnswerSizes : public ShellFixture, public ::testing::WithParamInterface<SizeCase> {};

/// A JSON object whose text is exactly `size` bytes.
Json object_of_size(std::size_t size) {
  Json value = {{"k", ""}};
  // The object with an empty string is `{"k":""}`, 8 bytes long, so a size of 8192 gets 8184
  // letters. Each "x" adds exactly one byte because it needs no escape. `size` must be at least 8,
  // or the unsigned subtraction wraps round to a huge length.
  value["k"] = std::string(size - value.dump().size(), 'x');
  return value;
}

TEST_P(MessageAnswerSizes, DirectOrParkedAndFetched) {
  const auto& c = GetParam();
  const Json json = object_of_size(c.bytes ? 16 : c.size);
  Bytes bytes(c.size);
  // 7 is odd, so the first 256 bytes are all different and every byte value occurs; a value lost
  // or altered on the way would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  // The handler refers to this test's locals, which is sound only because each call below is
  // settled before the test body ends.
  start(PlatformForm::linux_form(), std::move(Builder().register_service(answering_service([&](Invoke&, Responder& r) {
          if (c.shared) {
            r.resolve_bytes(std::make_shared<const Bytes>(bytes));
          } else if (c.bytes) {
            r.resolve_bytes(bytes);
          } else {
            r.resolve(json);
          }
        }))));
  // The limits lie between neighbouring sizes such as 8191 and 8192, so a helper that was off by
  // one byte would put a case on the wrong side.
  ASSERT_EQ(json.dump().size(), c.bytes ? 16 : c.size);
  const std::string options = c.blocked ? R"({"customProtocolIpcBlocked":true})" : "{}";
  const auto scripts = message(message_text("plugin:notification|batch", "{}", options));
  ASSERT_EQ(scripts.size(), 1u);
  if (!c.parked) {
    if (c.bytes) {
      EXPECT_EQ(scripts[0], answers::bytes_script(11, bytes));
    } else if (c.size > 10240) {
      // Dumped twice on purpose: the inner dump is the JSON text, the outer one makes a string
      // literal of it, which the page parses itself. This begins at 10241 bytes; 10240 still goes
      // out as a plain value.
      EXPECT_EQ(scripts[0], expected_answer(11, Json(json.dump()).dump(), "json-text"));
    } else {
      EXPECT_EQ(scripts[0], expected_answer(11, json.dump(), "value"));
    }
    return;
  }
  // The first answer a shell parks has id 0. Callback 11 goes along so that the page can complete
  // the original call once it has the data.
  EXPECT_EQ(scripts[0], answers::fetch_script(11, 0));
  // The page fetches the parked data over the scheme: same value, removed once fetched.
  auto fetch = [&] {
    // Sent from the hosted origin, since the fetch command is not subject to the grants. What it
    // needs is the channel id header, not a payload, so the body is just `null`.
    auto request = post("plugin:__VELIX_CHANNEL__|fetch", "null", hosted);
    request.headers.push_back({"Velix-Channel-Id", "0"});
    return send(std::move(request)).value();
  };
  const auto fetched = fetch();
  EXPECT_EQ(header(fetched, "Velix-Response"), "ok");
  if (c.bytes) {
    // The content type tells the page whether to keep the body as bytes or to parse it as JSON.
    EXPECT_EQ(header(fetched, "content-type"), "application/octet-stream");
    EXPECT_EQ(fetched.body, bytes);
  } else {
    EXPECT_EQ(Json::parse(body(fetched)), json);
  }
  const auto again = fetch();
  EXPECT_EQ(body(again), Json("channel data 0 not found").dump());
  // The fetch command on the message channel is always answered directly.
  const auto direct =
      message(message_text("plugin:__VELIX_CHANNEL__|fetch", "null", R"({"headers":{"Velix-Channel-Id":"0"}})"));
  ASSERT_EQ(direct.size(), 1u);
  // A failed fetch uses error callback 22 of the fetch message itself, not an id of the call whose
  // answer was parked.
  EXPECT_EQ(direct[0], expected_answer(22, R"("channel data 0 not found")", "value"));
}

// Each limit is tried from both sides: JSON is parked from 8192 bytes, bytes from 1024. Blocked
// rows lie above those limits and must still not be parked. The shared rows repeat the byte rows
// and expect the same scripts.
INSTANTIATE_TEST_SUITE_P(MessageTransport, MessageAnswerSizes,
                         ::testing::Values(SizeCase{"Json8191", false, 8191, false, false},
                                           SizeCase{"Json8192", false, 8192, false, true},
                                           SizeCase{"Json9000Blocked", false, 9000, true, false},
                                           SizeCase{"Json10240Blocked", false, 10240, true, false},
                                           SizeCase{"Json10241BlockedUsesJsonParse", false, 10241, true, false},
                                           SizeCase{"Bytes1023", true, 1023, false, false},
                                           SizeCase{"Bytes1024", true, 1024, false, true},
                                           SizeCase{"Bytes4096Blocked", true, 4096, true, false},
                                           SizeCase{"SharedBytes1023", true, 1023, false, false, true},
                                           SizeCase{"SharedBytes1024", true, 1024, false, true, true},
                                           SizeCase{"SharedBytes4096Blocked", true, 4096, true, false, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ShellFixture, ParkedDataIsFetchedOverTheMessageChannelToo) {
  // 9000 bytes is above the JSON limit of 8192, so the answer is parked.
  const Json big = object_of_size(9000);
  start(PlatformForm::linux_form(),
        std::move(Builder().register_service(answering_service([&](Invoke&, Responder& r) { r.resolve(big); }))));
  ASSERT_EQ(message(message_text("plugin:notification|batch", "{}")).at(0), answers::fetch_script(11, 0));
  const auto fetched =
      message(message_text("plugin:__VELIX_CHANNEL__|fetch", "null", R"({"headers":{"Velix-Channel-Id":"0"}})"));
  ASSERT_EQ(fetched.size(), 1u);
  // The fetched value is itself over the limit but comes back directly. If it were parked again,
  // the page would be told to fetch once more and would never get it.
  EXPECT_EQ(fetched[0], expected_answer(11, big.dump(), "value"));
}

TEST_F(ShellFixture, ParkedDataBelongsToTheDocumentThatAskedForIt) {
  const Json big = object_of_size(9000);
  start(PlatformForm::linux_form(),
        std::move(Builder().register_service(answering_service([&](Invoke&, Responder& r) { r.resolve(big); }))));
  platform::WindowSpec window;
  window.label = "second";
  platform::WebViewSpec other;
  other.label = "second";
  other.start_url = hosted + "/";
  ASSERT_TRUE(shell->create_window(window, other).has_value());
  const auto fetch_from = [&](std::string_view label, std::string_view id) {
    auto request = post("plugin:__VELIX_CHANNEL__|fetch", "null", hosted);
    request.headers.push_back({"Velix-Channel-Id", std::string(id)});
    std::optional<platform::SchemeResponse> answer;
    shell->on_ipc_request(*platform.webview(label), std::move(request),
                          [&answer](platform::SchemeResponse response) { answer = std::move(response); });
    platform.run_posted();
    return body(answer.value());
  };

  ASSERT_EQ(message(message_text("plugin:notification|batch", "{}")).at(0), answers::fetch_script(11, 0));
  // This failed attempt must also leave the entry in place, since the next line still fetches it.
  EXPECT_EQ(fetch_from("second", "0"), Json("channel data 0 not found").dump());  // another web view
  EXPECT_EQ(Json::parse(fetch_from("main", "0")), big);                           // the asking document

  // The id is 1 although 0 has been fetched and is free: ids move on, so a late fetch of an old id
  // cannot pick up a newer answer.
  ASSERT_EQ(message(message_text("plugin:notification|batch", "{}")).at(0), answers::fetch_script(11, 1));
  webview().set_url(hosted + "/next");
  // The platform reports the new document separately from the address change, and this call is
  // what makes the shell let go of the old document's answers.
  shell->on_document_replaced(webview());
  EXPECT_EQ(fetch_from("main", "1"), Json("channel data 1 not found").dump());  // dropped with its document
  // The entry is really gone and not merely refused, so large answers do not pile up as the user
  // moves from page to page.
  EXPECT_EQ(shell->parked_answers().size(), 0u);
}

TEST_F(ShellFixture, AMessageAnswerForAReplacedDocumentIsDropped) {
  std::shared_ptr<Responder> kept;
  start(PlatformForm::linux_form(), std::move(Builder().register_service(answering_service([&](Invoke&, Responder& r) {
          // Moving the responder out lets the service return without an answer and give it later;
          // the shared pointer lets the test hold on to it beyond the handler.
          kept = std::make_shared<Responder>(std::move(r));
        }))));
  EXPECT_TRUE(message(message_text("plugin:notification|batch", "{}")).empty());
  webview().set_url(hosted + "/next");
  shell->on_document_replaced(webview());
  // Counted just before the answer, so that only a script caused by `resolve` can make a
  // difference.
  const std::size_t before = webview().scripts.size();
  kept->resolve("for the old document");
  platform.run_posted();
  // Callback ids belong to the document that made them; id 11 may mean nothing, or another call,
  // in the new one.
  EXPECT_EQ(webview().scripts.size(), before);
}

TEST_F(ShellFixture, LargeErrorsAndTextsAreDeliveredDirectly) {
  // 20000 characters exceed both the parking limit and the limit for "json-text", so a result of
  // this size would have been treated differently.
  const std::string text(20000, 'e');
  start(PlatformForm::linux_form(),
        std::move(Builder().register_service(answering_service([&](Invoke&, Responder& r) { r.reject(text); }))));
  const auto scripts = message(message_text("plugin:notification|batch", "{}"));
  ASSERT_EQ(scripts.size(), 1u);
  // Rejections are neither parked nor sent as "json-text"; they go to error callback 22 as a plain
  // value whatever their length.
  EXPECT_EQ(scripts[0], expected_answer(22, Json(text).dump(), "value"));
}

TEST_F(ShellFixture, AnswersFromTheTaskPoolArriveOnTheUiThread) {
  TaskPool pool(1);
  std::thread::id answered_on;
  start(PlatformForm::linux_form(),
        std::move(Builder().register_service(answering_service([&](Invoke&, Responder& responder) {
          // The lambda is not mutable, so a responder captured by value could not be answered
          // through it; through the pointer it can. The pointer also keeps the lambda copyable.
          pool.submit([r = std::make_shared<Responder>(std::move(responder))] { r->resolve("later"); });
        }))));
  std::optional<platform::SchemeResponse> answer;
  shell->on_ipc_request(webview(), post("plugin:notification|batch", "{}", hosted), [&](platform::SchemeResponse r) {
    answered_on = std::this_thread::get_id();
    answer = std::move(r);
  });
  // Waiting first makes the next check meaningful: the worker has already called `resolve`, so a
  // missing answer means that it was posted and not that the worker is late.
  pool.wait_idle();
  EXPECT_FALSE(answer.has_value());  // posted, not yet run
  EXPECT_EQ(platform.posted_count(), 1u);
  platform.run_posted();
  ASSERT_TRUE(answer.has_value());
  // The test's own thread plays the UI thread, because it is the one that runs the posted tasks.
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  EXPECT_EQ(body(*answer), R"("later")");
}

TEST_F(ShellFixture, ADroppedResponderRejectsInsteadOfHanging) {
  start(PlatformForm::linux_form(),
        std::move(Builder().register_service(
            answering_service([](Invoke&, Responder& responder) { Responder gone = std::move(responder); }))));
  // The service has claimed the command, so the dispatcher adds no answer. The rejection comes
  // from the moved responder, destroyed unanswered when the handler ends; without it the page
  // would wait for ever.
  auto response = send(post("plugin:notification|batch", "{}", hosted));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(body(*response), Json("Command plugin:notification|batch ended without an answer").dump());
}

TEST_F(ShellFixture, ResponderAnswersOnlyOnce) {
  start(PlatformForm::linux_form(), std::move(Builder().register_service(answering_service([](Invoke&, Responder& r) {
          r.resolve(1);
          r.resolve(2);
          r.reject("late");
        }))));
  const auto scripts = message(message_text("plugin:notification|batch", "{}"));
  ASSERT_EQ(scripts.size(), 1u);
  // The first answer counts, and neither a second result nor a later rejection replaces it. Were
  // they let through, the page would see its callbacks called again.
  EXPECT_EQ(scripts[0], expected_answer(11, "1", "value"));
}

TEST_F(ShellFixture, AnswerAfterTheWebViewIsGoneIsDropped) {
  std::shared_ptr<Responder> kept;
  start(PlatformForm::linux_form(), std::move(Builder().register_service(answering_service([&](Invoke&, Responder& r) {
          kept = std::make_shared<Responder>(std::move(r));
        }))));
  EXPECT_TRUE(message(message_text("plugin:notification|batch", "{}")).empty());
  // The window goes before the answer is given, so the responder must find out for itself that its
  // web view no longer exists.
  platform.remove_window("main");
  kept->resolve("too late");  // must not crash or reach anything
  // Destroying the responder is a second chance to answer, as a dropped one rejects; this must not
  // reach the closed window either.
  kept.reset();
  // The count of tasks run is 0, so the late answer was dropped before anything was posted.
  EXPECT_EQ(platform.run_posted(), 0u);
}

// The head the message sender writes, read without parsing the rest: what the host judges before a parse.
TEST(MessageHead, ReadsTheKeyAndTheCallTheSenderWritesFirst) {
  using Call = transport::MessageHead::Call;
  // There are three outcomes: no head, a key alone, or a key with the call. Several texts break
  // off after the ids, which shows that the rest is not looked at. The character after the last id
  // does matter: it must be "," or "}", since in `2`, `2.5` or `2e3` the digits alone do not show
  // where the number ends. 4294967295 is the largest id that fits in 32 bits.
  const struct {
    std::string name;
    std::string text;
    std::optional<std::string> key;  // nullopt: no head at all
    // Empty beside a set key means that the key was read but the call could not be, so it has to
    // be judged after the full parse.
    std::optional<Call> call;
  } cases[] = {
      {"AsTheSenderWritesIt", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"plugin:a|b","callback":1,"error":4294967295,"x")",
       "k", Call{"plugin:a|b", 1, 4294967295}},
      {"EnvelopeEndsAfterTheIds", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"","callback":0,"error":2})", "k",
       Call{"", 0, 2}},
      {"KeyAlone", R"({"__VELIX_INVOKE_KEY__":"k"})", "k", std::nullopt},
      // The rest is left to the parse, which gives the page its usual text.
      {"IdentifierNotText", R"({"__VELIX_INVOKE_KEY__":"k","cmd":5,"callback":1,"error":2,)", "k", std::nullopt},
      {"IdentifierWithAnEscape", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"gr\u0065et","callback":1,"error":2,)", "k",
       std::nullopt},
      {"IdentifierNotAscii", "{\"__VELIX_INVOKE_KEY__\":\"k\",\"cmd\":\"\xC3\xA9\",\"callback\":1,\"error\":2,", "k",
       std::nullopt},
      {"IdsInAnotherOrder", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"a","error":2,"callback":1,)", "k", std::nullopt},
      {"IdAFraction", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"a","callback":1,"error":2.5,)", "k", std::nullopt},
      {"IdWithAnExponent", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"a","callback":1,"error":2e3,)", "k", std::nullopt},
      {"IdWithALeadingZero", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"a","callback":01,"error":2,)", "k", std::nullopt},
      {"IdAbove32Bits", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"a","callback":1,"error":4294967296,)", "k", std::nullopt},
      {"NegativeId", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"a","callback":-1,"error":2,)", "k", std::nullopt},
      {"TextEndsInTheIds", R"({"__VELIX_INVOKE_KEY__":"k","cmd":"a","callback":1,"error":2)", "k", std::nullopt},
      // No key first: such a text cannot carry one.
      {"KeyLast", R"({"cmd":"a","callback":1,"error":2,"payload":{},"__VELIX_INVOKE_KEY__":"k"})", std::nullopt,
       std::nullopt},
      {"BlankBeforeTheKey", R"({ "__VELIX_INVOKE_KEY__":"k"})", std::nullopt, std::nullopt},
      {"KeyNotText", R"({"__VELIX_INVOKE_KEY__":5,"cmd":"a"})", std::nullopt, std::nullopt},
      {"KeyWithAnEscape", R"({"__VELIX_INVOKE_KEY__":"\u006b"})", std::nullopt, std::nullopt},
      {"KeyUnterminated", R"({"__VELIX_INVOKE_KEY__":"kkkk)", std::nullopt, std::nullopt},
      {"Empty", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto head = transport::read_message_head(c.text);
    // Stops before `*c.key` is read for a text that should have had no head.
    ASSERT_EQ(head.has_value(), c.key.has_value());
    if (!head) continue;
    EXPECT_EQ(head->key, *c.key);
    // The same guard for the call, which the lines below read on both sides.
    ASSERT_EQ(head->call.has_value(), c.call.has_value());
    if (!head->call) continue;
    EXPECT_EQ(head->call->identifier, c.call->identifier);
    EXPECT_EQ(head->call->callback, c.call->callback);
    EXPECT_EQ(head->call->error, c.call->error);
  }
}

// A call the grants refuse is answered from the text's head: its body, which would not even parse, is never read.
// Texts without our key at the head are never dispatched, whatever they hold; the console still hears what is wrong.
TEST_F(ShellFixture, MessagesAreJudgedByTheirHeadBeforeTheyAreParsed) {
  start();
  // The hosted page has no grant for greet, so the call can be refused from its head alone.
  webview().set_url(hosted + "/app");
  std::string refused = message_text("greet", "{}");
  // `rfind` is needed because the default options are also `{}` and come earlier; the last pair is
  // the payload. The text then ends in `"payload":{x}`, which is not JSON, so the grants' refusal
  // can appear only if nothing was parsed before it.
  refused.replace(refused.rfind("{}"), 2, "{x");
  const auto scripts = message(refused);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], expected_answer(22, R"("Command greet not allowed by ACL")", "value"));
  // The key as the last member, where the sender never writes it: refused as a wrong key, not run.
  const std::string key_last = R"({"cmd":"plugin:event|emit","callback":11,"error":22,"payload":{"event":"e",)"
                               R"("payload":null},"__VELIX_INVOKE_KEY__":"HelloWorldHelloWorld"})";
  // The key is the right one and the hosted page may call this command, so it is only the key's
  // place in the text that keeps the event from being sent.
  EXPECT_TRUE(message(key_last).empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("__VELIX_INVOKE_KEY__ expected")) << errors[0];
}

// A long text is parsed on a worker: the UI thread is back before it is read, and calls still run in the order they
// came, short ones behind long ones. Refused texts, read only for the console, hold up no call.
TEST_F(ShellFixture, LongMessagesAreParsedOffTheUiThreadAndRunInOrder) {
  std::vector<std::string> ran;
  start(PlatformForm::linux_form(),
        std::move(Builder().register_service(answering_service([&ran](Invoke& invoke, Responder& r) {
          ran.push_back(std::get<Json>(invoke.payload).at("n").get<std::string>());
          r.resolve(nullptr);
        }))));
  // The filler alone is as long as the longest text parsed on the UI thread, so any envelope
  // around it makes the message long enough for the worker.
  const std::string filler(bridge::max_text_parsed_on_ui_thread, 'a');
  // Sent to the shell directly, since `message` settles before it returns and would hide the time
  // in which the parse is pending.
  shell->on_page_message(webview(), message_text("plugin:notification|batch", R"({"n":"long","f":")" + filler + "\"}"));
  EXPECT_TRUE(shell->parses_pending());
  shell->on_page_message(webview(), message_text("plugin:notification|batch", R"({"n":"short"})"));
  EXPECT_TRUE(ran.empty()) << "a call ran before the long one ahead of it";
  settle();
  // The short call was ready at once but waited for the long one, so a page may rely on its calls
  // starting in the order in which it sent them.
  EXPECT_EQ(ran, (std::vector<std::string>{"long", "short"}));

  // An unkeyed long text: its console error comes later, and the call sent after it runs at once.
  const std::size_t before = webview().scripts.size();
  // Valid JSON padded with blanks, but an array with no key at its head: it can only end in a
  // console error, so no call has to wait for it.
  shell->on_page_message(webview(), "[" + std::string(bridge::max_text_parsed_on_ui_thread, ' ') + "1]");
  shell->on_page_message(webview(), message_text("plugin:notification|batch", R"({"n":"after"})"));
  // Checked before `settle`, so the call must have run inside `on_page_message` itself.
  EXPECT_EQ(ran.back(), "after");
  settle();
  const std::vector<std::string> scripts(webview().scripts.begin() + static_cast<std::ptrdiff_t>(before),
                                         webview().scripts.end());
  ASSERT_EQ(scripts.size(), 2u);
  // Index 0 is the answer to the "after" call and index 1 this error, although the faulty text was
  // sent first.
  EXPECT_EQ(scripts[1], page_scripts::console_error("invalid type: sequence, expected struct Message"));

  // A flood of them: only the first few wait to be read (each is a copy); the rest are refused without a word.
  const std::size_t flooded = webview().scripts.size();
  for (int i = 0; i < 10; ++i)
    shell->on_page_message(webview(), "[" + std::string(bridge::max_text_parsed_on_ui_thread, ' ') + "1]");
  settle();
  // Ten texts give four console errors; the other six are dropped without being copied, which
  // bounds the memory that unkeyed texts can hold.
  EXPECT_EQ(webview().scripts.size() - flooded, 4u);
}

// A long call is judged as coming from the document the edition named while the message was in hand, not from
// whatever the web view's address says once the worker is done: only the former knows the sender.
TEST_F(ShellFixture, ALongMessageKeepsTheCallerItArrivedWith) {
  std::vector<std::string> callers;
  start(PlatformForm::linux_form(),
        std::move(Builder().register_service(answering_service([&callers](Invoke& invoke, Responder& r) {
          callers.push_back(invoke.page_url);
          r.resolve(nullptr);
        }))));
  webview().set_url(hosted + "/app");
  const std::string filler(bridge::max_text_parsed_on_ui_thread, 'a');
  shell->on_page_message(webview(), message_text("plugin:notification|batch", R"({"f":")" + filler + "\"}"));
  ASSERT_TRUE(shell->parses_pending());
  // The address changes while the document stays, so the shell is given no reason to drop the
  // call. An address read only now would yield "null".
  webview().set_url_keeping_document("null");
  settle();
  // The service sees the address that was current when the message arrived, the same one its
  // grants are judged by.
  EXPECT_EQ(callers, (std::vector<std::string>{hosted + "/app"}));
}

// A long JSON body on the scheme transport is parsed on a worker too, and answered once it is.
TEST_F(ShellFixture, LongSchemeBodiesAreParsedOffTheUiThread) {
  start(PlatformForm::linux_form(), std::move(Builder().set_command_handler(nubo::dispatch_greeting)),
        "velix://localhost/index.html");
  const std::string name(bridge::max_text_parsed_on_ui_thread, 'a');
  std::optional<platform::SchemeResponse> answer;
  shell->on_ipc_request(webview(), post("greet", R"({"name":")" + name + "\"}"),
                        [&answer](platform::SchemeResponse response) { answer = std::move(response); });
  // No answer is there when the call returns: the body is still to be parsed, and the result comes
  // through a task that `settle` runs.
  EXPECT_FALSE(answer.has_value());
  settle();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(header(*answer, "Velix-Response"), "ok");
  // The whole text is compared, so a body cut short or altered on its way to the worker and back
  // would be noticed.
  EXPECT_EQ(body(*answer), Json("Hello, " + name + "! You've been greeted from Vesk!").dump());
}

}  // namespace
}  // namespace velix::testing
