// The shell's page scripts in their order, the builder's default state and run() with its two failure lines.
#include <gtest/gtest.h>

#include "bridge_fixture.hpp"
#include "context/context.hpp"
#include "page_scripts/embedded.hpp"

namespace velix::testing {
namespace {

// Checks how a shell is assembled and run on the fake platform: the builder's defaults, the start
// scripts given to the web view, the app scheme's answers and the result of run(). The fixture
// tests start a shell and read the web view's spec, while the run() tests own the platform object,
// so its windows can still be read afterwards. Expected scripts come from the page_scripts
// functions themselves, which pins order and arguments; a few literal searches pin the text. The
// helper here makes a service with a fixed start script whose command handler returns false,
// meaning it handled nothing.
Service scripted(std::string name, std::string start_script) {
  return Service::fixed(std::move(name), std::move(start_script),
                        [](std::string_view, Invoke&, Responder&) { return false; });
}

TEST(BuilderDefaults, BridgeServicesBuiltInAndAHandlerThatHandlesNothing) {
  Builder builder;
  ASSERT_EQ(builder.builtins().size(), 2u);
  EXPECT_EQ(builder.builtins()[0].name, "event");
  EXPECT_EQ(builder.builtins()[1].name, "__VELIX_CHANNEL__");
  EXPECT_TRUE(builder.services().empty());
  Invoke invoke;
  Responder responder;
  // No handler was set, yet taking it still gives something callable, and false reports the
  // command as not handled.
  EXPECT_FALSE(builder.take_command_handler()(invoke, responder));
  builder.register_service(scripted("a", "")).register_service(scripted("b", ""));
  ASSERT_EQ(builder.services().size(), 2u);
  EXPECT_EQ(builder.services()[1].name, "b");
}

TEST_F(ShellFixture, PageScriptsRunInTheirOrderWithTheKeyOnlyInTheTransport) {
  Builder builder;
  builtin::register_builtins(builder);
  // Registered as opener, then notification, the reverse of their order in the last expected
  // script: start scripts follow registration, the API texts do not.
  builder.register_service(scripted("opener", "/*opener*/")).register_service(scripted("notification", "/*notes*/"));
  start(PlatformForm::windows_form(), std::move(builder));
  const auto& scripts = webview().spec().document_start_scripts;
  const std::vector<std::string> expected = {
      page_scripts::marker(),
      page_scripts::transport(test_key, PlatformForm::windows_form()),
      page_scripts::metadata("main", "main"),
      page_scripts::core(PlatformForm::windows_form(), "brownfield"),
      "/*opener*/",
      "/*notes*/",
      page_scripts::event_internals(),
      page_scripts::path_values(PlatformForm::windows_form()),
      page_scripts::drag_region(),
      page_scripts::api_bundle() + "\n" + std::string(page_scripts::embedded::api_notification) + "\n" +
          std::string(page_scripts::embedded::api_opener),
  };
  EXPECT_EQ(scripts, expected);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // Comparing two truth values checks both directions: the key must be in script 1 and must be
    // absent from the others.
    EXPECT_EQ(scripts[i].find(test_key) != std::string::npos, i == 1) << "script " << i;
  }
  EXPECT_NE(scripts[1].find(R"("invokeKey":"HelloWorldHelloWorld")"), std::string::npos);
  EXPECT_NE(scripts[1].find(R"("schemeAddress":["http://",".localhost/"])"), std::string::npos);
  // In a raw string the two backslashes are the JSON escape for one. Index 7 holds because two
  // service scripts and the event script come before it.
  EXPECT_NE(scripts[7].find(R"({"sep":"\\","delimiter":";"})"), std::string::npos);
  EXPECT_EQ(shell->invoke_key(), test_key);
}

TEST_F(ShellFixture, LinuxFormPathValues) {
  start();
  const auto& scripts = webview().spec().document_start_scripts;
  // Searched for instead of indexed, since its position depends on how many scripts precede it.
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), page_scripts::path_values(PlatformForm::linux_form())),
            scripts.end());
  EXPECT_NE(page_scripts::path_values(PlatformForm::linux_form()).find(R"({"sep":"/","delimiter":":"})"),
            std::string::npos);
}

TEST_F(ShellFixture, AppSchemeIsServedWithTheWindowOrigin) {
  start();
  platform::SchemeRequest request;
  request.method = "GET";
  request.url = "velix://localhost/missing.html";
  const auto response = shell->on_app_request(webview(), request);
  // The expected answer is computed by the serving function itself, so this pins the bundle, URL
  // and origin the shell passes on, not a particular status for a missing page.
  const auto expected = serve_app_request(*context_->page_bundle, request.url, nubo::hosted_origin);
  EXPECT_EQ(response.status, expected.status);
  EXPECT_EQ(response.body, expected.body);
  // Must stop the test on a mismatch, because the loop indexes both header lists with one counter.
  ASSERT_EQ(response.headers.size(), expected.headers.size());
  for (std::size_t i = 0; i < response.headers.size(); ++i) {
    EXPECT_EQ(response.headers[i].name, expected.headers[i].name);
    EXPECT_EQ(response.headers[i].value, expected.headers[i].value);
  }
}

class RunFixture : public ::testing::Test {
 protected:
  static Context context() { return std::move(nubo::build_context().value()); }

  ShellOptions options() {
    ShellOptions options;
    options.form = PlatformForm::linux_form();
    options.data_directory = "/tmp/nubo-profile";
    options.automation = true;
    return options;
  }

  platform::fake::FakePlatform platform;
};

TEST_F(RunFixture, CreatesTheContextsWindowsAndRunsTheLoop) {
  platform.exit_status = 0;
  auto status = run(Builder(), context(), platform, options());
  // The message after << is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 0);
  // run() returned, so the shell is gone; the fake keeps what it was given.
  const auto* window = platform.window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->spec().title, "NUBO");
  EXPECT_EQ(window->spec().inner_size.width, 1360);
  ASSERT_TRUE(window->spec().min_inner_size.has_value());
  EXPECT_EQ(window->spec().min_inner_size->height, 600);
  const auto* webview = platform.webview("main");
  EXPECT_EQ(webview->spec().start_url, std::string(nubo::hosted_origin) + "/");
  EXPECT_EQ(webview->spec().data_directory, std::filesystem::path("/tmp/nubo-profile"));
  EXPECT_TRUE(webview->spec().automation);
  // Marker, transport, metadata, core, the event service's script and the API: no other services here.
  EXPECT_EQ(webview->spec().document_start_scripts.size(), 6u);
  EXPECT_EQ(webview->spec().schemes, (std::vector<std::string>{"velix", "ipc"}));
}

TEST_F(RunFixture, FailuresComeBackAsTheLinesTheCallerPrints) {
  // The platform's own text is kept word for word behind the prefix for a failed setup.
  platform.fail_next_create = "the web view runtime is missing";
  EXPECT_EQ(run(Builder(), context(), platform, options()).error(),
            "Failed to setup app: the web view runtime is missing");

  // This service fails in its start function, before any command could reach it, which leads to
  // the other prefix.
  Service broken{"broken", [](ServiceEnv&) -> std::expected<RunningService, std::string> {
                   return std::unexpected(std::string("no bus"));
                 }};
  // std::move turns the result of the chained call into an rvalue for run(); the temporary builder
  // lives until the end of this statement.
  EXPECT_EQ(run(std::move(Builder().register_service(std::move(broken))), context(), platform, options()).error(),
            "error while running velix application: no bus");
}

}  // namespace
}  // namespace velix::testing
