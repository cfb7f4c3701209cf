// The WebView2 binding against what Microsoft documents of the runtime, under Wine: start-up scripts in the first
// document, keyboard focus and menu shortcuts while the page has it, window moves, the request filter's reach,
// preflighted calls and lost bodies, frame navigations, failed processes, drags of every kind and failed script
// runs.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <io.h>
// clang-format on

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scripted_engine_fixture.hpp"

namespace velix::testing {
namespace {

class DocumentedEngineTest : public ScriptedEngineTest {
 protected:
  // start(), then every completion the engine posted delivered.
  bool started_and_settled() {
    if (!started()) return false;
    engine.settle();
    return true;
  }

  // Restarts the program on a fresh platform with the same engine.
  bool restarted() {
    shell.reset();
    platform.reset();
    engine.calls.clear();
    return started_and_settled();
  }

  [[nodiscard]] bool called(std::string_view prefix) const {
    return std::ranges::any_of(engine.calls, [prefix](const std::string& call) { return call.starts_with(prefix); });
  }

  // The page greets once on the message channel; true when the answer came back through the web view.
  bool bridge_answers() {
    engine.executed_scripts.clear();
    engine.message(local_page, call("greet", {{"name", "Ada"}}));
    return engine.pump_until([this] { return contains(engine.executed_scripts, greeting); });
  }

  HWND main_hwnd() { return main_window()->hwnd(); }
};

// A top-level window of another program, for the user to switch to.
class OtherProgram {
 public:
  OtherProgram() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"Other Program";
    RegisterClassExW(&window_class);
    hwnd = CreateWindowExW(0, L"Other Program", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 1200, 600, 300, 200,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~OtherProgram() { DestroyWindow(hwnd); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  HWND hwnd;
};

// What the program writes to stderr while it lives.
class CapturedStderr {
 public:
  CapturedStderr() : path_(std::filesystem::temp_directory_path() / "documented_engine_test.stderr") {
    std::fflush(stderr);
    saved_ = _dup(2);
    file_ = std::fopen(path_.string().c_str(), "wb");
    _dup2(_fileno(file_), 2);
  }
  ~CapturedStderr() { text(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  // Everything written so far; ends the capture.
  std::string text() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      _dup2(saved_, 2);
      _close(saved_);
      saved_ = -1;
      std::fclose(file_);
      std::ifstream in(path_, std::ios::binary);
      std::ostringstream read;
      read << in.rdbuf();
      captured_ = read.str();
    }
    return captured_;
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
  FILE* file_ = nullptr;
  std::string captured_;
};

// AddScriptToExecuteOnDocumentCreated completes later: the first document gets only the scripts whose addition had
// completed when its navigation started.
TEST_F(DocumentedEngineTest, TheFirstDocumentGetsEveryStartUpScript) {
  ASSERT_TRUE(started_and_settled()) << start_error;
  ASSERT_TRUE(called("Navigate(" + start_url() + ")"));
  engine.commit(wide(start_url()));
  ASSERT_EQ(engine.documents.size(), 1u);
  // The bridge's channel and the page world's scripts, all of them, in the order they were added.
  EXPECT_TRUE(engine.documents[0].scripts == engine.document_scripts)
      << engine.documents[0].scripts.size() << " of " << engine.document_scripts.size()
      << " start-up scripts ran: the navigation started before their additions completed";
}

// Only MoveFocus or a click puts the keyboard focus into the page; switching away takes it out.
TEST_F(DocumentedEngineTest, KeyboardFocusFollowsIntoThePage) {
  ASSERT_TRUE(started_and_settled()) << start_error;
  EXPECT_TRUE(engine.has_focus()) << "the page has no keyboard focus at start-up";

  // Alt+Tab to another program and back.
  {
    OtherProgram other;
    SetForegroundWindow(other.hwnd);
    engine.settle();
    EXPECT_FALSE(engine.has_focus());
    SetForegroundWindow(main_hwnd());
    engine.settle();
    EXPECT_TRUE(engine.has_focus()) << "the page has no keyboard focus after the window was activated again";
  }

  // The host window itself given the focus (as the system does on a click on its frame).
  SetFocus(main_hwnd());
  engine.settle();
  EXPECT_TRUE(engine.has_focus()) << "the page has no keyboard focus after the window got it";
  if (engine.has_focus()) {
    EXPECT_EQ(engine.focus_events.back(), "GotFocus");
  }
}

// With the focus in the page, keys reach AcceleratorKeyPressed only: the menu's shortcuts must be matched there,
// and everything else left to the page and the engine.
TEST_F(DocumentedEngineTest, MenuShortcutsWorkWhileThePageHasFocus) {
  ASSERT_TRUE(started_and_settled()) << start_error;
  std::vector<std::uint32_t> picked;
  platform::MenuEntry item;
  item.id = 41;
  item.state.text = "Find";
  item.state.accelerator = platform::MenuAccelerator{platform::menu_modifier::ctrl, "K"};
  platform::MenuEntry top;
  top.id = 40;
  top.kind = platform::MenuEntryKind::submenu;
  top.state.text = "Edit";
  top.children = {item};
  platform->set_menu_bar("main", std::vector<platform::MenuEntry>{top},
                         [&picked](std::uint32_t id) { picked.push_back(id); });
  engine.click();
  engine.settle();
  ASSERT_TRUE(engine.has_focus());

  struct Case {
    const char* name;
    KeyPress key;
    KeyRoute route;
    bool picks;
  };
  const Case cases[] = {
      {"the menu's Ctrl+K", {'K', true, false, false}, KeyRoute::accelerator_handled, true},
      {"Ctrl+C, the page's copy", {'C', true, false, false}, KeyRoute::page, false},
      {"F5, the browser's reload", {VK_F5, false, false, false}, KeyRoute::page, false},
      {"a plain letter", {'K', false, false, false}, KeyRoute::page, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    picked.clear();
    EXPECT_EQ(engine.press(c.key), c.route);
    engine.pump_until([&picked] { return !picked.empty(); }, std::chrono::milliseconds(c.picks ? 2000 : 300));
    EXPECT_EQ(picked, c.picks ? std::vector<std::uint32_t>{41} : std::vector<std::uint32_t>{});
  }
}

// The engine learns of a move of its host only through NotifyParentWindowPositionChanged.
TEST_F(DocumentedEngineTest, MovesOfTheWindowAreToldToTheEngine) {
  ASSERT_TRUE(started_and_settled()) << start_error;
  engine.calls.clear();
  RECT frame{};
  GetWindowRect(main_hwnd(), &frame);
  SetWindowPos(main_hwnd(), nullptr, frame.left + 60, frame.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  engine.settle();
  EXPECT_TRUE(called("NotifyParentWindowPositionChanged"));
}

// Requests to the ipc scheme from every source are the host's, never the network's, where the runtime can do it.
TEST_F(DocumentedEngineTest, TheRequestFilterCoversEverySourceTheRuntimeCan) {
  struct Source {
    const char* name;
    RequestSource source;
    bool deprecated_filter_covers;
  };
  const Source sources[] = {
      {"main frame", RequestSource::main_frame, true},
      {"same-origin frame", RequestSource::same_origin_frame, true},
      {"cross-origin frame", RequestSource::cross_origin_frame, false},
      {"dedicated worker", RequestSource::dedicated_worker, false},
      {"shared worker", RequestSource::shared_worker, false},
      {"service worker", RequestSource::service_worker, false},
  };
  for (const int version : {22, 1}) {
    SCOPED_TRACE("ICoreWebView2_" + std::to_string(version));
    engine.webview_version = version;
    ASSERT_TRUE(restarted()) << start_error;
    engine.commit(local_page);
    for (const Source& s : sources) {
      if (version == 1 && !s.deprecated_filter_covers) continue;  // beyond what the old call can reach
      SCOPED_TRACE(s.name);
      EngineRequest request = ipc_post(local_page, shell->invoke_key(), R"({"name":"Ada"})");
      request.source = s.source;
      const EngineAnswer answer = engine.request(request);
      EXPECT_TRUE(answer.raised) << "the request went out to the network";
      EXPECT_TRUE(answer.answered);
    }
  }
}

// Every bridge call is a preflighted cross-origin POST; its body may reach the host with no stream (#2943).
TEST_F(DocumentedEngineTest, APreflightedCallWithALostBodyIsNeverRunWithoutIt) {
  ASSERT_TRUE(started_and_settled()) << start_error;
  engine.commit(local_page);
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "body lost" : "body intact");
    engine.lose_cross_origin_post_bodies = lost;
    const CorsExchange exchange =
        engine.cross_origin_post(ipc_post(L"http://velix.localhost", shell->invoke_key(), R"({"name":"Ada"})"));
    ASSERT_TRUE(exchange.post.has_value()) << exchange.refusal;
    const EngineAnswer& post = *exchange.post;
    ASSERT_TRUE(post.answered);
    const auto verdict = post.header(L"Velix-Response");
    if (!lost) {
      EXPECT_EQ(verdict, std::optional<std::wstring>(L"ok"));
      EXPECT_EQ(post.body, "\"" + std::string(greeting) + "\"");
    } else {
      // The page takes an ok or error verdict for the command's own answer.
      EXPECT_NE(verdict, std::optional<std::wstring>(L"ok")) << post.body;
      EXPECT_NE(verdict, std::optional<std::wstring>(L"error")) << post.body;
    }
  }
}

// Each documented kind of process failure, and what the host must do so that the bridge works afterwards.
TEST_F(DocumentedEngineTest, TheBridgeWorksAfterEveryKindOfProcessFailure) {
  enum class Recovery { new_view, reload, none };
  struct Case {
    const char* name;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    Recovery recovery;
  };
  const Case cases[] = {
      {"browser process exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, Recovery::new_view},
      {"render process exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, Recovery::reload},
      {"render process unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, Recovery::reload},
      {"frame render process exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, Recovery::none},
      {"utility process exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, Recovery::none},
      {"GPU process exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, Recovery::none},
      {"sandbox helper exited", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, Recovery::none},
      {"unknown process exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, Recovery::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(restarted()) << start_error;
    engine.commit(local_page);
    ASSERT_TRUE(bridge_answers());
    const int environments = engine.environments_created;
    const int controllers = engine.controllers_created;
    engine.calls.clear();

    engine.fail_process(c.kind);
    const auto recovered = [&] {
      switch (c.recovery) {
        case Recovery::new_view:
          return engine.environments_created > environments && engine.controllers_created > controllers &&
                 called("Navigate(");
        case Recovery::reload:
          return called("Reload") || called("Navigate(");
        case Recovery::none:
          return true;
      }
      return false;
    };
    EXPECT_TRUE(engine.pump_until(recovered, std::chrono::milliseconds(3000)));
    engine.settle();
    if (c.recovery == Recovery::none) {
      EXPECT_FALSE(called("Reload") || called("Navigate(") || called("CreateCoreWebView2Controller")) << c.name;
    }
    // The page the engine shows once it is back, and a call through the bridge.
    engine.commit(local_page);
    EXPECT_TRUE(bridge_answers()) << "the bridge is dead after the failure";
    EXPECT_NE(platform->find_window("main"), nullptr);
  }
}

// The window never shows a document of the ipc scheme, in any frame. A frame's navigation elsewhere is the frame's
// own: only the top-level document hands another program's address to the opener.
TEST_F(DocumentedEngineTest, NoFrameShowsAnIpcDocument) {
  ASSERT_TRUE(started_and_settled()) << start_error;
  engine.commit(wide(start_url()));
  struct Case {
    const wchar_t* address;
    bool frame;
    bool cancelled;
    bool opened;
  };
  const Case cases[] = {
      {L"http://ipc.localhost/greet", true, true, false},   // the ipc scheme as the engine addresses it
      {L"ipc://localhost/greet", true, true, false},        // and in its own form
      {L"https://elsewhere.example/", true, false, false},  // a web page
      {L"http://velix.localhost/", true, false, false},     // the app's own pages
      {L"mailto:ada@example.org", true, false, false},      // another program's: the engine's, not the opener's
      {L"http://ipc.localhost/greet", false, true, false},  // the top-level document, as before
      {L"mailto:ada@example.org", false, true, true},       // …whose other programs' addresses the opener gets
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.address) + (c.frame ? " in a frame" : " at the top level"));
    const std::size_t before = opened_files().size();
    const bool cancelled = c.frame ? engine.start_frame_navigation(c.address) : engine.start_navigation(c.address);
    EXPECT_EQ(cancelled, c.cancelled);
    const auto opened = [&] { return opened_files().size() > before; };
    EXPECT_EQ(engine.pump_until(opened, std::chrono::milliseconds(c.opened ? 3000 : 500)), c.opened);
  }
}

// Files are the host's; text from another program and the page's own drags are the engine's.
TEST_F(DocumentedEngineTest, DragsReachTheTargetThatOwnsThem) {
  ASSERT_TRUE(started_and_settled()) << start_error;
  engine.commit(local_page);
  std::uint32_t callback = 10;
  for (const char* event : {"velix://drag-enter", "velix://drag-over", "velix://drag-drop", "velix://drag-leave"}) {
    engine.message(
        local_page,
        call("plugin:event|listen",
             {{"event", event}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", callback + 2}},
             callback));
    callback += 3;
  }
  engine.settle();

  struct Case {
    const char* name;
    DragKind kind;
    DWORD effect;
    std::vector<std::string> engine_saw;
    bool host_event;
  };
  const Case cases[] = {
      {"files", DragKind::files, DROPEFFECT_COPY, {}, true},
      {"text from another program", DragKind::text, DROPEFFECT_COPY, {"DragEnter(text)", "Drop(text)"}, false},
      {"an element of the page", DragKind::in_page, DROPEFFECT_MOVE, {"DragEnter(in-page)", "Drop(in-page)"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.engine_drops.clear();
    engine.executed_scripts.clear();
    const DragOutcome outcome = engine.drag(c.kind, POINT{30, 40});
    ASSERT_TRUE(outcome.target_found);
    EXPECT_EQ(outcome.enter_effect, c.effect);
    EXPECT_EQ(outcome.drop_effect, c.effect);
    EXPECT_EQ(engine.engine_drops, c.engine_saw);
    const bool dropped = engine.pump_until([this] { return contains(engine.executed_scripts, "velix://drag-drop"); },
                                           std::chrono::milliseconds(c.host_event ? 2000 : 300));
    EXPECT_EQ(dropped, c.host_event);
  }
}

// ExecuteScript may complete with a failure; the host says so instead of losing the event or answer silently.
TEST_F(DocumentedEngineTest, AFailedScriptRunIsReported) {
  ASSERT_TRUE(started_and_settled()) << start_error;
  engine.commit(local_page);
  engine.execute_script_result = E_FAIL;
  CapturedStderr stderr_text;
  engine.message(local_page, call("greet", {{"name", "Ada"}}));
  ASSERT_TRUE(engine.pump_until([this] { return contains(engine.executed_scripts, greeting); }));
  engine.settle();
  std::string reported = stderr_text.text();
  for (const auto& line : errors) reported += line + "\n";
  EXPECT_NE(reported.find("0x80004005"), std::string::npos) << "reported: " << reported;
}

}  // namespace
}  // namespace velix::testing
