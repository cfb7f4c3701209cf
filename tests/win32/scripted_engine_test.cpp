// The WebView2 binding against the scripted engine, under Wine: the creation sequence and settings order, the
// failures that end start-up, the data folder, both transports, new windows, file drops and the committed URL.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripted_engine_fixture.hpp"

namespace velix::testing {
namespace {

// Starts the real shell and Win32 binding on the in-memory engine, then compares what the engine
// recorded with what is expected. After start-up, a test plays the engine's part through commit,
// message, request or direct calls on the drop target, and reads the result from calls,
// executed_scripts or an EngineAnswer. Answers to page messages come back later as executed
// scripts, so tests wait for them with pump_until. Where a test starts the program several times,
// the shell is dropped before the platform it was created on.
TEST_F(ScriptedEngineTest, CreatesTheViewInOrderAndSkipsSettingsTheRuntimeLacks) {
  // These setters belong to later revisions of the settings interface. At version 1 the scripted
  // object answers QueryInterface for them with E_NOINTERFACE, so the binding must pass over them
  // and still start.
  const std::vector<std::string> newer = {"put_IsGeneralAutofillEnabled(true)", "put_IsPinchZoomEnabled(false)",
                                          "put_IsSwipeNavigationEnabled(false)",
                                          "put_IsNonClientRegionSupportEnabled(true)"};
  // Version 9 offers the whole settings chain, version 1 just the base interface. The checks below
  // the loop read the records left by the last pass, version 1.
  for (const int version : {9, 1}) {
    SCOPED_TRACE("settings interfaces up to " + std::to_string(version));
    // On the first pass both pointers are still null and the resets do nothing. The records are
    // cleared after the teardown, so calls made while the old view goes away do not count towards
    // the new start.
    shell.reset();
    platform.reset();
    engine.calls.clear();
    engine.document_scripts.clear();
    engine.settings_version = version;
    ASSERT_TRUE(started()) << start_error;

    // The expected size is read from the live window, not fixed. A client rectangle starts at 0,0,
    // so right and bottom are the width and height that put_Bounds records.
    RECT client{};
    GetClientRect(main_window()->hwnd(), &client);
    std::vector<std::string> expected = {
        "CreateCoreWebView2EnvironmentWithOptions(no browser folder)",
        "CreateCoreWebView2Controller(Velix WebView Host)",
        "get_CoreWebView2",
        "put_Bounds(" + std::to_string(client.right) + "x" + std::to_string(client.bottom) + ")",
        "put_IsVisible(true)",
        "get_Settings",
        "put_IsStatusBarEnabled(false)",
        "put_AreDefaultContextMenusEnabled(true)",
        "put_IsZoomControlEnabled(false)",
        "put_AreDevToolsEnabled(false)",
        "put_IsScriptEnabled(true)",
    };
    // The newer setters belong between the base settings and the first event registration, so they
    // are appended before the rest of the sequence.
    if (version == 9) expected.insert(expected.end(), newer.begin(), newer.end());
    // View and controller registrations share one record, so their relative order is checked too.
    // The source kinds are recorded as an unsigned 32-bit number: 4294967295 is all bits set.
    // Handlers and filters must be in place before Navigate, or the first document's requests
    // could pass unseen.
    const std::vector<std::string> rest = {
        "add_WebMessageReceived",
        "add_NavigationStarting",
        "add_FrameNavigationStarting",
        "add_ContentLoading",
        "add_SourceChanged",
        "add_NavigationCompleted",
        "add_NewWindowRequested",
        "add_WindowCloseRequested",
        "add_ProcessFailed",
        "add_AcceleratorKeyPressed",
        "AddWebResourceRequestedFilterWithRequestSourceKinds(http://velix.localhost/*,0,4294967295)",
        "AddWebResourceRequestedFilterWithRequestSourceKinds(http://ipc.localhost/*,0,4294967295)",
        "add_WebResourceRequested",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    // Our channel, the bridge's own scripts (one: the message sender), then the shell's page scripts.
    const std::size_t scripts = 1 + 1 + shell->page_scripts("main", "main").size();
    // The record holds the method's name without the script, so this is one string repeated: two
    // page scripts would give four entries. The scripts' order is checked further down through
    // document_scripts.
    expected.insert(expected.end(), scripts, std::string("AddScriptToExecuteOnDocumentCreated"));
    // The window was shown and focused before the engine came: the focus follows into the page. The host's drop
    // target sits in front of the engine's, so the engine keeps taking drops from outside (text) itself.
    expected.push_back("MoveFocus(programmatic)");
    // Navigate has to come after the scripts: the scripted engine gives a document just those
    // whose completion had already run from the message loop when the navigation started.
    expected.push_back("Navigate(" + start_url() + ")");
    // Attaching the view afterwards only sizes it again.
    const auto created = std::min(engine.calls.size(), expected.size());
    // Taking the smaller size keeps the range valid when start-up stopped early. With 20 calls
    // against 35 expected, the vectors differ in length and the check fails with both printed,
    // instead of reading past the end.
    EXPECT_EQ(std::vector<std::string>(engine.calls.begin(), engine.calls.begin() + created), expected);
    for (std::size_t i = created; i < engine.calls.size(); ++i) {
      EXPECT_EQ(engine.calls[i].rfind("put_Bounds(", 0), 0u) << engine.calls[i];
    }
  }
  EXPECT_EQ(narrow(engine.browser_arguments),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  EXPECT_FALSE(engine.language.empty());
  // Every page script runs in the top-level document only, the channel first, taken at document start.
  ASSERT_FALSE(engine.document_scripts.empty());
  for (const auto& script : engine.document_scripts) {
    EXPECT_EQ(script.rfind(L"if (window.self === window.top) {", 0), 0u) << narrow(script.substr(0, 80));
  }
  EXPECT_NE(engine.document_scripts[0].find(L"window.chrome.webview"), std::wstring::npos);
  // It refuses texts over the body limit itself, with the host's own text.
  EXPECT_NE(engine.document_scripts[0].find(L")(67108864, \"request body exceeds the limit of 67108864 bytes\");"),
            std::wstring::npos)
      << narrow(engine.document_scripts[0]);
  // Then the bridge's own scripts (the message sender holds the key), before the page world's.
  EXPECT_NE(engine.document_scripts[1].find(wide(shell->invoke_key())), std::wstring::npos);
  EXPECT_NE(engine.document_scripts[1].find(L"__VELIX_NATIVE_POST__"), std::wstring::npos);
}

TEST_F(ScriptedEngineTest, MakesTheDataFolderUnderLocalAppData) {
  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  const std::filesystem::path folder = std::filesystem::path(local) / L"in.nubo.desktop";
  CoTaskMemFree(local);
  // The error_code overload does not throw, and a folder that is absent is no error. The scripted
  // engine merely notes the path it is given, so with the old folder removed, the directory found
  // below was made by start-up.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  ASSERT_TRUE(started()) << start_error;
  EXPECT_EQ(engine.user_data_folder, folder.wstring());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// Microsoft Edge WebDriver attaches to the engine's DevTools port, opened by the loader's browser-arguments variable.
TEST_F(ScriptedEngineTest, AStartForAutomationOpensTheDebuggingPortUnlessTheDriverDid) {
  // GetEnvironmentVariableW returns 0 for an unset variable, otherwise the length without the
  // terminating zero, which is why the string is built from value and length.
  const auto variable = [] {
    wchar_t value[512] = {};
    const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", value, 512);
    return length == 0 ? std::string("(unset)") : narrow(std::wstring(value, length));
  };
  struct Case {
    const char* automation;
    const char* given;  // "" leaves the variable unset
    std::string expected;
  };
  // In the second row the variable starts out unset, so port 9222 must come from start-up itself.
  // In the third, the port already given has to survive unchanged.
  const Case cases[] = {
      {"", "", "(unset)"},
      {"true", "", "--remote-debugging-port=9222"},
      {"true", "--remote-debugging-port=51234", "--remote-debugging-port=51234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.automation) + " / " + c.given);
    // Both variables are set again on each pass and before the start that reads them. An empty
    // value removes a variable, so what one start wrote does not reach the next case.
    _putenv_s("VELIX_WEBVIEW_AUTOMATION", c.automation);
    _putenv_s("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", c.given);
    shell.reset();
    platform.reset();
    ASSERT_TRUE(started()) << start_error;
    EXPECT_EQ(variable(), c.expected);
  }
  // The environment belongs to the whole process, so the variables are removed again for tests
  // that run after this one.
  _putenv_s("VELIX_WEBVIEW_AUTOMATION", "");
  _putenv_s("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "");
}

TEST_F(ScriptedEngineTest, FailuresEndStartUpWithTheirText) {
  struct Case {
    const char* name;
    HRESULT environment_result;
    const char* failing_setter;
    std::string expected_start;
  };
  // The first case fails in the environment's completion handler, although the creation call
  // itself returned S_OK. The second gets a working environment and controller, and fails at one
  // setter while the settings are applied.
  const Case cases[] = {
      {"environment", E_FAIL, "", "Failed to setup app: the WebView2 environment could not be created: "},
      {"setter", S_OK, "put_AreDevToolsEnabled",
       "Failed to setup app: the web view setting \"developer tools\" could not be applied: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.reset();
    platform.reset();
    // Both knobs are written for each case, so the first case's E_FAIL does not carry over and
    // hide the setter's failure.
    engine.environment_result = c.environment_result;
    engine.failing_setter = c.failing_setter;
    const auto status = run_program();
    ASSERT_FALSE(status.has_value());
    // The expected text stops at the colon; the prefix check leaves open the error detail that
    // follows it.
    EXPECT_EQ(status.error().rfind(c.expected_start, 0), 0u) << status.error();
    // No window of the program stays behind.
    EXPECT_TRUE(platform->window_labels().empty());
  }
}

TEST_F(ScriptedEngineTest, SchemeRequestsAreAnsweredThroughTheEngine) {
  ASSERT_TRUE(started()) << start_error;
  engine.commit(local_page);

  // The app scheme: the bundle's answer as the shell gives it for the handlers' form of the address.
  EngineRequest page;
  page.uri = L"http://velix.localhost/";
  const EngineAnswer served = engine.request(page);
  platform::SchemeRequest plain{"GET", "velix://localhost/", {}, {}};
  // The same page is asked of the shell directly, under its own scheme. Comparing the two answers
  // tests the binding's translation of address, status, headers and body without fixing the
  // bundle's content here.
  const platform::SchemeResponse bundle = shell->on_app_request(*platform->find_webview("main"), plain);
  ASSERT_TRUE(served.answered);
  EXPECT_FALSE(served.deferred);
  EXPECT_EQ(served.status, bundle.status);
  EXPECT_EQ(served.body, std::string(bundle.body.begin(), bundle.body.end()));
  for (const auto& header : bundle.headers) {
    EXPECT_NE(served.headers.find(wide(header.name + ": " + header.value)), std::wstring::npos) << header.name;
  }
  // Two empty bodies would also compare equal above; this rules that out.
  EXPECT_GT(served.body.size(), 0u);

  struct Case {
    const char* name;
    EngineRequest request;
    int status;
    std::string body;
    std::vector<std::string> headers;
    bool body_read = true;  // false: answered by its head alone, at once
  };
  const std::string key = shell->invoke_key();
  // The stream makes up its bytes as they are read, so no 64 MiB string is needed. The limit is
  // 67108864 bytes, and 67108865 is the smallest length that must be refused.
  EngineRequest too_large = ipc_post(local_page, key, "");
  too_large.generated_body = body_limit + 1;
  // A refusal by the grants is still HTTP 200, with the outcome in the Velix-Response header,
  // while an oversized body gives 400. The refusal is decided without reading the body, hence its
  // false.
  const Case cases[] = {
      {"granted",
       ipc_post(L"http://velix.localhost", key, R"({"name":"Ada"})"),
       200,
       "\"" + std::string(greeting) + "\"",
       {"Velix-Response: ok", "content-type: application/json", "access-control-allow-origin: *"}},
      {"refused by the grants",
       ipc_post(other_origin, key, R"({"name":"Ada"})"),
       200,
       "\"Command greet not allowed by ACL\"",
       {"Velix-Response: error", "access-control-expose-headers: Velix-Response"},
       false},
      {"body over the limit", too_large, 400, "request body exceeds the limit of 67108864 bytes", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineAnswer answer = engine.request(c.request);
    ASSERT_TRUE(answer.answered);
    // A deferral is expected exactly when the body has to be read, and it must be completed too,
    // or the engine would keep the request waiting.
    EXPECT_EQ(answer.deferred, c.body_read);
    EXPECT_EQ(answer.completed, c.body_read);
    if (!c.body_read) {
      EXPECT_EQ(answer.body_bytes_read, 0u);
    }
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.status, c.status);
    for (const auto& header : c.headers) {
      EXPECT_NE(answer.headers.find(wide(header)), std::wstring::npos) << narrow(answer.headers);
    }
    EXPECT_LE(answer.body_bytes_read, body_limit + 1);
  }
}

TEST_F(ScriptedEngineTest, ABodyIsNotReadWithoutTheInvokeKey) {
  ASSERT_TRUE(started()) << start_error;
  for (const std::string key : {"", "not-the-key-at-all!!"}) {
    EngineRequest request = ipc_post(local_page, key, R"({"name":"Ada"})");
    // ipc_post puts the key header last, so pop_back removes just that one. The empty case thus
    // tests a missing header, the other a wrong key.
    if (key.empty()) request.headers.pop_back();
    const EngineAnswer answer = engine.request(request);
    EXPECT_EQ(answer.body_bytes_read, 0u) << key;
    // Never left to go out to the network under its http address.
    EXPECT_TRUE(answer.answered);
  }
}

TEST_F(ScriptedEngineTest, PageMessagesAreJudgedByTheCommittedDocument) {
  ASSERT_TRUE(started()) << start_error;
  // message() calls the binding's handler at once, but the reply is a script executed later from
  // the loop, so the wait has to pump messages.
  const auto answered = [this](std::string_view text) {
    return engine.pump_until([&] { return contains(engine.executed_scripts, text); });
  };
  const std::string refusal = "Command greet not allowed by ACL";

  engine.commit(local_page);
  engine.message(local_page, call("greet", {{"name", "Ada"}}));
  EXPECT_TRUE(answered(greeting));

  // A navigation that has only started changes nothing.
  engine.executed_scripts.clear();
  // The scripts were cleared just before; otherwise the first greeting would satisfy the next wait
  // at once. start_navigation raises the event but leaves the committed address as it was.
  engine.start_navigation(other_origin);
  engine.message(local_page, call("greet", {{"name", "Ada"}}));
  EXPECT_TRUE(answered(greeting));
  EXPECT_FALSE(contains(engine.executed_scripts, refusal));

  // A frame of another origin is refused whatever it carries: no answer at all.
  engine.executed_scripts.clear();
  engine.message(L"https://frame.example/", call("greet", {{"name", "Ada"}}));
  // Silence can only be shown by waiting: the pump runs for half a second and must end with no
  // script executed.
  EXPECT_FALSE(engine.pump_until([this] { return !engine.executed_scripts.empty(); }, std::chrono::milliseconds(500)));

  // Once the other origin's document commits, its calls are its own.
  engine.commit(other_origin);
  // Unlike the frame's message, this one comes from the committed document's own address, so it
  // gets an answer, and that answer is the refusal.
  engine.message(other_origin, call("greet", {{"name", "Ada"}}));
  EXPECT_TRUE(answered(refusal));
  EXPECT_EQ(platform->find_webview("main")->url(), narrow(other_origin));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptedEngineTest, NewWindowRequestsAreHandledAndOpenNothing) {
  ASSERT_TRUE(started()) << start_error;
  // Starts as true so that false has to come from the handled request; without a registered
  // handler, new_window would leave it untouched.
  bool opened = true;
  EXPECT_TRUE(engine.new_window(L"https://popup.example/", opened));
  EXPECT_FALSE(opened);
  EXPECT_EQ(platform->window_labels(), std::vector<std::string>{"main"});
}

TEST_F(ScriptedEngineTest, FileDropsBecomeTheFourDragEvents) {
  ASSERT_TRUE(started()) << start_error;
  engine.commit(local_page);
  // Each listen call uses three ids: its callback, the error id that call() sets to callback + 1,
  // and the handler at callback + 2. The first takes 10, 11 and 12, the next starts at 13.
  std::uint32_t callback = 10;
  for (const char* event : {"velix://drag-enter", "velix://drag-over", "velix://drag-drop", "velix://drag-leave"}) {
    engine.message(
        local_page,
        call("plugin:event|listen",
             {{"event", event}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", callback + 2}},
             callback));
    callback += 3;
  }
  win32::Win32WebView* view = main_window()->view();
  IDropTarget* target = win32::drop_target_of(*view);
  ASSERT_NE(target, nullptr);

  // OLE passes screen coordinates, while the page's events are expected in client coordinates.
  // Converting 30,40 here lets the payload be checked for the same 30,40 wherever the window
  // stands.
  POINT screen{30, 40};
  ClientToScreen(main_window()->hwnd(), &screen);
  const POINTL at{screen.x, screen.y};
  IDataObject* files = make_file_drop({L"C:\\drop\\a.txt", L"C:\\drop\\b.txt"});
  DWORD effect = 0;
  // Drops the replies to the listen calls, so the search below sees just what the drag produced.
  engine.executed_scripts.clear();
  target->DragEnter(files, 0, at, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  target->DragOver(0, at, &effect);
  target->Drop(files, 0, at, &effect);
  // A drop ends its drag without a DragLeave, so the leave event needs a second drag that enters
  // and goes away again.
  target->DragEnter(files, 0, at, &effect);
  target->DragLeave();
  files->Release();

  const std::string position = R"("position":{"x":30,"y":40})";
  // In a raw string the doubled backslashes stay as they are, which is how JSON writes the single
  // ones in the paths.
  const std::string paths = R"("paths":["C:\\drop\\a.txt","C:\\drop\\b.txt"])";
  // Enter and drop carry the same paths and position, so that payload is listed once; over carries
  // the position alone, and leave carries null.
  const std::string expected[] = {
      R"("event":"velix://drag-enter")",
      "{" + paths + "," + position + "}",
      R"("event":"velix://drag-over")",
      "{" + position + "}",
      R"("event":"velix://drag-drop")",
      R"("event":"velix://drag-leave")",
      R"("payload":null)",
  };
  for (const auto& text : expected) {
    // Each text is looked for among all the scripts executed so far, so this proves that the
    // events arrived, not their order.
    EXPECT_TRUE(engine.pump_until([&] { return contains(engine.executed_scripts, text); })) << text;
  }
}

}  // namespace
}  // namespace velix::testing
