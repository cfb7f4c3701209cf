// Tests of the GTK edition under Xvfb: real windows and web views driven through the platform interface, and the
// reader of request bodies on GLib streams.
#include "platform/gtk/gtk_platform.hpp"

#include <arpa/inet.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/gtk/desktop.hpp"
#include "platform/gtk/schemes.hpp"
#include "platform/gtk/webview.hpp"
#include "platform/gtk/window.hpp"

// A stream that serves `good` bytes and then fails, as a body whose source breaks off midway.
struct BrokenStream {
  GInputStream parent;
  // Starts at 0 and grows up to `good`; the read function adds at most `good - served` per call,
  // so it cannot pass it.
  gsize served;
  gsize good;
};
// GObject wants a class structure whose first member is the parent's, so that one pointer serves
// as both. Nothing is added to it here; the type only overrides a function the parent already has.
struct BrokenStreamClass {
  GInputStreamClass parent_class;
};
// The macro defines `broken_stream_get_type`, which the test passes to g_object_new, and refers to
// `broken_stream_init` and `broken_stream_class_init` by these exact names. Renaming either
// function without changing the prefix here breaks the build.
G_DEFINE_TYPE(BrokenStream, broken_stream, G_TYPE_INPUT_STREAM)

static gssize broken_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<BrokenStream*>(stream);
  // The error comes on the call after the last good byte, not together with it. With `good` at
  // 307200, the reads first hand out 307200 bytes in whatever pieces the caller asks for, and the
  // next one fails.
  if (self->served == self->good) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "the body's source broke off");
    return -1;
  }
  // At least one byte is left at this point, so `n` is not 0 for a caller with room in its buffer.
  // That matters because a return of 0 means end of stream, and the break would then look like a
  // complete body.
  const gsize n = std::min(count, self->good - self->served);
  std::memset(buffer, 'x', n);
  self->served += n;
  return static_cast<gssize>(n);
}
static void broken_stream_class_init(BrokenStreamClass* klass) {
  // Overriding the blocking read is enough: the default asynchronous reads of GInputStream are
  // built on `read_fn`, so a reader using either form meets the same failure.
  G_INPUT_STREAM_CLASS(klass)->read_fn = broken_stream_read;
}
// With `good` at 0 a new stream fails on its first read, so a test has to set `good` between
// creating the object and handing it to a reader.
static void broken_stream_init(BrokenStream* self) {
  self->served = 0;
  self->good = 0;
}

namespace {

using namespace velix::platform;
using velix::platform::gtk::Gtk3Platform;

using velix::platform::gtk::ObjectPtr;

// The smoke test's own scheme names: the engine must route whatever names the WebViewSpec lists.
constexpr const char* app_scheme = "smoke-app";
// The page text and SmokeCore spell these scheme names out in their URLs, so a change here has to
// be made there as well.
constexpr const char* ipc_scheme = "smoke-ipc";
// 307200 bytes. The number goes two ways, into the page's script through smoke_page and to the web
// view as `max_ipc_body`, and the page's bodies of limit, limit + 1 and 8 × limit test the host
// only while both agree.
constexpr std::size_t smoke_body_limit = 300 * 1024;

// A period of 251 does not divide the usual power-of-two buffer sizes, so a block that is lost,
// doubled or swapped shifts the values: byte 256 is 5, not 0. The page fills its bodies with the
// same `i % 251`, and the two formulas have to stay equal.
std::uint8_t pattern_byte(std::size_t i) { return static_cast<std::uint8_t>(i % 251); }

// The page reports what it saw through window.ipc: script order, the ipc answers, what window.open gave. Its last
// act before reporting is a same-document URL change.
constexpr const char* page = R"(<!doctype html><html><head><title>smoke</title>
<script>window.__pageSawOrder = (window.__order || []).slice();</script></head><body><script>
(async () => {
  const report = {order: window.__pageSawOrder, ipcFrozen: Object.isFrozen(window.ipc),
    pageSeesWebkit: typeof window.webkit};
  // A request the host refuses by its head never has its body read: the engine's reader would crash on a Blob.
  try {
    report.refused = await (await fetch('smoke-ipc://localhost/refused',
      {method: 'POST', body: new Blob([new Uint8Array(64)])})).text();
  } catch (e) { report.refused = String(e); }
  try {
    const r = await fetch('smoke-ipc://localhost/x', {method: 'POST',
      headers: {'Content-Type': 'application/json', 'Velix-Test': 'yes'}, body: '{"a":1}'});
    report.status = r.status;
    report.response = r.headers.get('Velix-Response');
    report.body = await r.text();
  } catch (e) { report.fetchError = String(e); }
  try { await fetch('smoke-ipc://localhost/drop', {method: 'POST', body: 'x'}); report.dropped = 'answered'; }
  catch (e) { report.dropped = 'failed'; }
  for (const [name, size] of [['at-limit', LIMIT], ['over-limit', LIMIT + 1], ['far-over', 8 * LIMIT]]) {
    const body = new Uint8Array(size);
    for (let i = 0; i < size; i++) body[i] = i % 251;
    try { report[name] = await (await fetch('smoke-ipc://localhost/' + name, {method: 'POST', body})).text(); }
    catch (e) { report[name] = String(e); }
  }
  // A text longer than the limit never reaches the host: the page refuses it, with the host's text, in a later task.
  report.longMessage = await new Promise((resolve) => {
    const error = console.error;
    let sync = true;
    console.error = (text) => { console.error = error; resolve((sync ? 'at once: ' : '') + String(text)); };
    setTimeout(() => resolve('no console error'), 5000);
    window.ipc.postMessage('m'.repeat(LIMIT + 1));
    sync = false;
  });
  report.opened = window.open('smoke-app://localhost/popup.html') === null ? 'null' : 'window';
  history.pushState(null, '', '/pushed');
  window.ipc.postMessage(JSON.stringify(report));
})();
</script></body></html>)";

std::string smoke_page() {
  std::string text = page;
  const std::string limit = std::to_string(smoke_body_limit);
  // The search resumes behind the digits just inserted. In the script `LIMIT + 1` becomes `307200
  // + 1`, which JavaScript then adds up itself.
  for (auto at = text.find("LIMIT"); at != std::string::npos; at = text.find("LIMIT", at + limit.size()))
    text.replace(at, 5, limit);
  return text;
}

SchemeResponse text_answer(std::string_view text) {
  SchemeResponse response;
  // The page's origin is the app scheme, so its fetch to the ipc scheme is cross-origin. Without
  // the allow header the script could not read the text, and the report would hold an error
  // instead.
  response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}};
  response.body.assign(text.begin(), text.end());
  return response;
}

// Runs the platform's loop with a watchdog: a page that hangs fails the test after `limit`, saying how far it got,
// instead of hanging it.
int run_watched(Gtk3Platform& platform, std::chrono::milliseconds limit, const std::function<std::size_t()>& progress) {
  // Set by the thread that runs the loop and read by the watchdog, hence atomic. The watchdog
  // holds references to this flag and to the parameters, which is why it is joined before the
  // function returns.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    // Waiting in steps of 100 ms lets a run that ends early be noticed soon, so the join costs
    // about one step and not the rest of the limit.
    for (auto waited = std::chrono::milliseconds(0); waited < limit && !finished;
         waited += std::chrono::milliseconds(100))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished)
      platform.post([&] {
        // This runs as a posted task, on the loop's own thread, because `progress` reads a message
        // list that the callbacks there write without a lock.
        ADD_FAILURE() << "timed out; messages so far: " << progress();
        // With its only window gone the loop can end, so `run` returns and the test goes on to its
        // remaining checks, which show what did not arrive.
        if (Window* w = platform.find_window("main")) w->destroy();
      });
  });
  const int status = platform.run();
  finished = true;
  watchdog.join();
  return status;
}

// The window and web view "main" of the navigation tests, on the smoke app's start page.
std::pair<WindowSpec, WebViewSpec> small_main_window() {
  // The shared set-up of the tests that move between documents. Both take the start page from
  // their own Core's on_app_request, so the address only has to be one of the app scheme.
  WindowSpec window;
  window.label = "main";
  window.inner_size = {320, 240};
  WebViewSpec webview;
  webview.label = "main";
  webview.start_url = "smoke-app://localhost/start";
  webview.schemes = {app_scheme, ipc_scheme};
  return {window, webview};
}

// Drives the smoke test as a chain of events. The start page runs its fetches and posts a report;
// that first message triggers a script whose message is the second; the second asks for the window
// to close; the first close request is refused and a further one posted, which is granted. Each
// step waits for the one before, so a missing callback stalls the chain until the watchdog ends
// it. The recorded fields are checked after the loop has returned.
struct SmokeCore final : Core {
  // To be set before the loop runs: the ipc answer, the closing step and the repeated close
  // request are posted through it.
  Platform* platform = nullptr;
  int documents = 0;
  std::vector<std::string> app_paths;
  // Holds the request to `/x` alone, whose method, headers and body the test checks. The size
  // tests go to `bodies`, keyed by the last part of their URL.
  std::optional<SchemeRequest> ipc;
  std::map<std::string, SchemeRequest> bodies;
  std::vector<std::string> messages;
  // What the bridge world's own script posted on the native channel.
  std::vector<std::string> bridge_messages;
  // url() and document_id() when each page message arrived, and at each document change.
  std::vector<std::pair<std::string, std::uint64_t>> message_documents, replaced_documents;
  int close_requests = 0;
  bool destroyed = false;
  std::vector<std::string> window_events;

  // Decides from the head alone. An answer given here goes to the page in place of one from
  // on_ipc_request; nullopt lets the request go on to that function.
  std::optional<SchemeResponse> screen_ipc_request(WebView&, const SchemeRequest& head) override {
    if (head.url == "smoke-ipc://localhost/refused") return text_answer("refused by its head");
    return std::nullopt;
  }
  void on_ipc_request(WebView&, SchemeRequest request, SchemeResponder respond) override {
    // A responder dropped unanswered must fail the page's request, not leave it hanging.
    if (request.url == "smoke-ipc://localhost/drop") return;
    if (request.url != "smoke-ipc://localhost/x") {
      const std::string name = request.url.substr(request.url.rfind('/') + 1);
      // The answer is made from the request before the next line moves it away. The page therefore
      // reads `307200` for the body at the limit and `too large` for the two above it.
      respond(text_answer(request.body_too_large ? "too large" : std::to_string(request.body.size())));
      bodies.insert_or_assign(name, std::move(request));
      return;
    }
    ipc = std::move(request);
    // Answered later, from another thread through post, as a slow command does.
    std::thread([this, respond = std::move(respond)] {
      SchemeResponse response;
      response.status = 200;
      // The expose header is needed because a cross-origin script sees only a few basic response
      // headers; without it `r.headers.get('Velix-Response')` would give null although the header
      // was sent.
      response.headers = {{"Content-Type", "application/json"},
                          {"Access-Control-Allow-Origin", "*"},
                          {"Access-Control-Expose-Headers", "Velix-Response"},
                          {"Velix-Response", "ok"}};
      const std::string body = R"({"answer":42})";
      response.body.assign(body.begin(), body.end());
      // The responder is called inside the posted task, so on the loop's thread and not on this
      // one. `mutable` lets the task move the response out of its own capture. The page awaits
      // this answer before it reports, so the chain that closes the window has not started when
      // the post is made.
      platform->post([respond, response = std::move(response)]() mutable { respond(std::move(response)); });
    }).detach();
  }
  SchemeResponse on_app_request(WebView&, const SchemeRequest& request) override {
    // Each app URL gets the same page, so the list of addresses is what shows a load that should
    // not happen: had window.open loaded `/popup.html`, a second entry would be here.
    app_paths.push_back(request.url);
    SchemeResponse response;
    response.headers = {{"Content-Type", "text/html"}};
    const std::string body = smoke_page();
    response.body.assign(body.begin(), body.end());
    return response;
  }
  void on_page_message(WebView& webview, std::string_view message) override {
    // Bridge messages are taken out first because the steps below count `messages`; one more entry
    // would start the close too early. The `, void()` turns the value of emplace_back into a void
    // expression, which a void function may return.
    if (message.starts_with("bridge world:")) return bridge_messages.emplace_back(message), void();
    messages.emplace_back(message);
    message_documents.emplace_back(webview.url(), webview.document_id());
    // Sent once, when the first message comes. It shows that a script evaluated by the host can
    // reach `window.ipc` too, and its message is what moves the chain on.
    if (messages.size() == 1) webview.evaluate_script("window.ipc.postMessage('evaluated')");
    if (messages.size() == 2) {
      // Let a late popup request (if any) arrive before the window goes.
      platform->post([this] {
        Window* window = platform->find_window("main");
        // ASSERT_NE returns from this lambda only, not from the test. It keeps the dereference
        // below from running on a null window, and the failure is still recorded.
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(velix::platform::gtk::request_close(*window));
      });
    }
  }
  void on_document_replaced(WebView& webview) override {
    ++documents;
    // Kept for comparison with `message_documents`: the test takes the last entry as the document
    // that was loaded and expects the page's first message to carry the same id.
    replaced_documents.emplace_back(webview.url(), webview.document_id());
  }
  void on_external_navigation(WebView&, std::string) override {}
  bool on_close_requested(Window& window) override {
    // The first request is vetoed, the second lets the window close.
    if (++close_requests == 1) {
      // Posted rather than called here, so the second request does not start inside the handling
      // of the first. The reference to the window still holds when the task runs, since this
      // request is refused and the window stays.
      platform->post([this, &window] { velix::platform::gtk::request_close(window); });
      return false;
    }
    return true;
  }
  void on_window_event(Window&, const WindowEvent& event) override {
    if (std::holds_alternative<window_event::Destroyed>(event)) destroyed = true;
    if (std::holds_alternative<window_event::Resized>(event)) window_events.emplace_back("resized");
  }
};

// Gives a path that does not exist yet, and creates nothing. The process id keeps test runs going
// on at the same time apart, while the removal clears what an earlier process with the same id
// left behind. Using one name twice in a process deletes the first folder.
std::filesystem::path fresh_dir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("velix-gtk-test-") + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

TEST(Gtk3Platform, WindowWebViewSchemesMessagesAndClose) {
  velix::platform::gtk::Gtk3PlatformOptions options;
  options.application_name = "NUBO";
  auto made = Gtk3Platform::create(options);
  ASSERT_TRUE(made.has_value()) << made.error();
  Gtk3Platform& platform = **made;
  SmokeCore host;
  host.platform = &platform;

  // Two levels below a folder that does not exist either, so creating the window has to make the
  // parents as well. The clean-up at the end goes up the same two levels to remove the whole tree.
  const auto profile = fresh_dir("profile") / "nested" / "in.nubo.desktop";
  WindowSpec window;
  window.label = "main";
  window.title = "Smoke NUBO";
  window.inner_size = {640, 480};
  window.min_inner_size = LogicalSize{320, 240};
  WebViewSpec webview;
  webview.label = "main";
  webview.start_url = "smoke-app://localhost/index.html";
  // The second script pushes onto the array made by the first, so it works only after it. The page
  // copies the array in its head, which shows that both had run before the page's own first
  // script.
  webview.document_start_scripts = {"window.__order = ['first'];", "window.__order.push('second');"};
  // Probes both sides of the separation from within the bridge's world: `window.webkit` has to be
  // there, and the `__order` array that the start scripts set for the page must not be.
  webview.bridge_world_scripts = {
      "window.__VELIX_NATIVE_POST__('bridge world: webkit=' + typeof window.webkit + ', page marker=' + "
      "typeof window.__order);"};
  webview.data_directory = profile;
  webview.schemes = {app_scheme, ipc_scheme};
  webview.max_ipc_body = smoke_body_limit;
  // The quotation marks are deliberate: the page's refusal has to print this text unchanged, so
  // they must survive on their way into the script that prints it.
  webview.ipc_body_too_large_text = "too long for \"smoke\"";
  ASSERT_TRUE(platform.create_window(window, webview, host).has_value());
  EXPECT_NE(platform.find_webview("main"), nullptr);
  // The profile folder exists, parents included, before the view loads anything.
  EXPECT_TRUE(std::filesystem::is_directory(profile));

  Window* made_window = platform.find_window("main");
  ASSERT_NE(made_window, nullptr);
  EXPECT_EQ(made_window->title(), "Smoke NUBO");
  ASSERT_NE(platform.find_webview("main"), nullptr);
  EXPECT_EQ(&platform.find_webview("main")->window(), made_window);
  EXPECT_EQ(platform.find_window("other"), nullptr);
  const double scale = made_window->scale_factor();
  // The specification gives logical pixels and `inner_size` physical ones. On a display with scale
  // 2 the expected width is 640 × 2 = 1280.
  EXPECT_EQ(made_window->inner_size().width, static_cast<std::uint32_t>(640 * scale));
  EXPECT_EQ(made_window->inner_size().height, static_cast<std::uint32_t>(480 * scale));
  EXPECT_TRUE(made_window->is_resizable());
  EXPECT_TRUE(made_window->is_decorated());

  const int status = run_watched(platform, std::chrono::seconds(30), [&] { return host.messages.size(); });

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(host.destroyed);
  // One request from the second page message, which is refused, and one posted by that refusal,
  // which is granted.
  EXPECT_EQ(host.close_requests, 2);
  EXPECT_EQ(platform.find_window("main"), nullptr);
  EXPECT_GE(host.documents, 1);
  EXPECT_EQ(host.app_paths, std::vector<std::string>{"smoke-app://localhost/index.html"});

  ASSERT_TRUE(host.ipc.has_value());
  EXPECT_EQ(host.ipc->method, "POST");
  EXPECT_EQ(host.ipc->url, "smoke-ipc://localhost/x");
  EXPECT_EQ(std::string(host.ipc->body.begin(), host.ipc->body.end()), R"({"a":1})");
  auto header = [&](std::string_view name) -> std::string {
    // The comparison ignores case, as header names do. `<absent>` keeps a missing header apart
    // from one with an empty value in the failure text.
    for (const auto& h : host.ipc->headers)
      if (strcasecmp(h.name.c_str(), std::string(name).c_str()) == 0) return h.value;
    return "<absent>";
  };
  EXPECT_EQ(header("Velix-Test"), "yes");
  EXPECT_EQ(header("Content-Type"), "application/json");
  // The page's script does not set this header; the engine adds it, and for the app scheme it has
  // to consist of scheme and host without the path.
  EXPECT_EQ(header("Origin"), "smoke-app://localhost");
  EXPECT_FALSE(host.ipc->body_too_large);
  EXPECT_FALSE(host.ipc->body_error.has_value());

  // A body of exactly the limit arrives whole; one byte more, or far more, arrives empty and marked.
  ASSERT_TRUE(host.bodies.contains("at-limit"));
  const auto& at_limit = host.bodies.at("at-limit");
  EXPECT_FALSE(at_limit.body_too_large);
  // The size is asserted first and the bytes are compared by hand afterwards, stopping at the
  // first wrong one; a shifted body would otherwise report up to 307200 failures.
  ASSERT_EQ(at_limit.body.size(), smoke_body_limit);
  for (std::size_t i = 0; i < at_limit.body.size(); ++i) {
    if (at_limit.body[i] != pattern_byte(i)) {
      ADD_FAILURE() << "body byte " << i << " is " << int{at_limit.body[i]};
      break;
    }
  }
  for (const char* name : {"over-limit", "far-over"}) {
    ASSERT_TRUE(host.bodies.contains(name)) << name;
    EXPECT_TRUE(host.bodies.at(name).body_too_large) << name;
    EXPECT_TRUE(host.bodies.at(name).body.empty()) << name;
    EXPECT_FALSE(host.bodies.at(name).body_error.has_value()) << name;
  }

  // One document: its pushState moved url() but not document_id().
  ASSERT_FALSE(host.replaced_documents.empty());
  const auto [loaded_url, loaded_id] = host.replaced_documents.back();
  EXPECT_EQ(loaded_url, "smoke-app://localhost/index.html");
  ASSERT_FALSE(host.message_documents.empty());
  // The page calls pushState just before it reports, so its first message already has the new
  // address while the id is still that of the loaded document. Comparing the pair checks both at
  // once.
  EXPECT_EQ(host.message_documents.front(), std::make_pair(std::string("smoke-app://localhost/pushed"), loaded_id));

  ASSERT_EQ(host.messages.size(), 2u);
  // With exceptions switched off, bad JSON gives a discarded value, which the next line turns into
  // a readable failure. In the lookups that follow, a key the page did not set yields the default
  // and fails as a plain mismatch.
  const auto report = nlohmann::json::parse(host.messages[0], nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << host.messages[0];
  EXPECT_EQ(report.value("order", nlohmann::json()), nlohmann::json({"first", "second"}));
  EXPECT_EQ(report.value("ipcFrozen", false), true);
  // The native channel lives only in the bridge's world; window.ipc still reaches it, and that world's scripts ran.
  EXPECT_EQ(report.value("pageSeesWebkit", ""), "undefined");
  EXPECT_EQ(report.value("refused", ""), "refused by its head");
  ASSERT_FALSE(host.bridge_messages.empty());
  EXPECT_EQ(host.bridge_messages[0], "bridge world: webkit=object, page marker=undefined");
  EXPECT_EQ(report.value("status", 0), 200) << host.messages[0];
  EXPECT_EQ(report.value("response", ""), "ok");
  EXPECT_EQ(report.value("body", ""), R"({"answer":42})");
  EXPECT_EQ(report.value("opened", ""), "null");
  EXPECT_EQ(report.value("dropped", ""), "failed");
  EXPECT_EQ(report.value("at-limit", ""), std::to_string(smoke_body_limit));
  EXPECT_EQ(report.value("over-limit", ""), "too large");
  EXPECT_EQ(report.value("far-over", ""), "too large");
  EXPECT_EQ(host.messages[1], "evaluated");
  // A text without the `at once: ` prefix shows that the console error came after postMessage had
  // returned.
  EXPECT_EQ(report.value("longMessage", ""), "too long for \"smoke\"");

  // Tasks posted after the loop ended are dropped, not run.
  bool ran = false;
  platform.post([&] { ran = true; });
  EXPECT_FALSE(ran);
  std::filesystem::remove_all(profile.parent_path().parent_path());
}

TEST(Gtk3Platform, DataFolderThatCannotBeCreatedFailsWindowCreation) {
  auto made = Gtk3Platform::create(velix::platform::gtk::Gtk3PlatformOptions{});
  ASSERT_TRUE(made.has_value()) << made.error();
  SmokeCore host;
  const auto dir = fresh_dir("blocked");
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // window is created.
  std::ofstream(dir / "file") << "not a folder";
  WebViewSpec webview;
  webview.label = "main";
  webview.start_url = "smoke-app://localhost/";
  // The path runs through a regular file, so no folder can be made there. On Linux this is
  // ENOTDIR, number 20, which the error text has to carry.
  webview.data_directory = dir / "file" / "profile";
  webview.schemes = {app_scheme, ipc_scheme};
  WindowSpec window;
  window.label = "main";
  window.inner_size = {100, 100};
  auto result = (*made)->create_window(window, webview, host);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("failed to create the web view data folder"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("(os error 20)"), std::string::npos) << result.error();
  // A failed creation must leave no entry for the window or the web view, otherwise `run` below
  // would have something to wait for.
  EXPECT_EQ((*made)->find_window("main"), nullptr);
  EXPECT_EQ((*made)->find_webview("main"), nullptr);
  EXPECT_EQ((*made)->run(), 0);  // nothing to run: returns at once
  std::filesystem::remove_all(dir);
}

// ------------------------------------------------------------------------------------------------------ menu bar
MenuEntry menu_item(std::uint32_t id, std::string text, std::vector<MenuEntry> children = {}) {
  MenuEntry entry;
  entry.id = id;
  // Read before `children` is moved further down. An entry without children becomes a plain item,
  // so this helper cannot make an empty submenu.
  entry.kind = children.empty() ? MenuEntryKind::item : MenuEntryKind::submenu;
  entry.state.text = std::move(text);
  entry.children = std::move(children);
  return entry;
}

MenuEntry menu_separator(std::uint32_t id) {
  MenuEntry entry;
  entry.id = id;
  entry.kind = MenuEntryKind::predefined;
  entry.action = MenuAction::separator;
  return entry;
}

// The list cells belong to the caller and are freed here, the widgets do not. The returned
// pointers hold no reference and are good only while the widgets stay in their container.
std::vector<GtkWidget*> children_of(GtkWidget* container) {
  std::vector<GtkWidget*> widgets;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* at = list; at != nullptr; at = at->next) widgets.push_back(GTK_WIDGET(at->data));
  g_list_free(list);
  return widgets;
}

// Searches depth first and gives the first bar found, or nullptr when the tree has none. Going
// through the window's tree spares the test from knowing which boxes the platform puts around the
// bar.
GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  for (GtkWidget* child : children_of(widget))
    if (GtkWidget* bar = find_menu_bar(child)) return bar;
  return nullptr;
}

// What a menu shell shows: each item's label ("-" for a separator), a submenu's items in brackets.
std::string shown_items(GtkWidget* shell) {
  std::string out;
  for (GtkWidget* item : children_of(shell)) {
    if (!out.empty()) out += ' ';
    // Handled before the label lookup, since a separator need not have a child whose parts could
    // be walked.
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out += '-';
      continue;
    }
    for (GtkWidget* part : children_of(gtk_bin_get_child(GTK_BIN(item))))
      if (GTK_IS_LABEL(part)) out += gtk_label_get_text(GTK_LABEL(part));
    // Submenus are written by the same function, so nesting shows as nested brackets: a File menu
    // with Open, a separator and Quit gives `File[Open - Quit]`.
    if (GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) out += "[" + shown_items(menu) + "]";
  }
  return out;
}

// For tests in which the page plays no part: requests get an empty answer, a close request is
// granted, and the remaining callbacks do nothing.
struct QuietCore final : Core {
  std::optional<SchemeResponse> screen_ipc_request(WebView&, const SchemeRequest&) override { return std::nullopt; }
  void on_ipc_request(WebView&, SchemeRequest, SchemeResponder respond) override { respond(text_answer("")); }
  SchemeResponse on_app_request(WebView&, const SchemeRequest&) override { return text_answer(""); }
  void on_page_message(WebView&, std::string_view) override {}
  void on_document_replaced(WebView&) override {}
  void on_external_navigation(WebView&, std::string) override {}
  bool on_close_requested(Window&) override { return true; }
  void on_window_event(Window&, const WindowEvent&) override {}
};

TEST(Gtk3Platform, MenuBarChangesBuildOnlyWhatChanged) {
  auto made = Gtk3Platform::create(velix::platform::gtk::Gtk3PlatformOptions{});
  ASSERT_TRUE(made.has_value()) << made.error();
  Gtk3Platform& platform = **made;
  QuietCore host;
  WindowSpec window;
  window.label = "main";
  window.inner_size = {300, 200};
  WebViewSpec webview;
  webview.label = "main";
  webview.start_url = "about:blank";
  webview.schemes = {app_scheme, ipc_scheme};
  ASSERT_TRUE(platform.create_window(window, webview, host).has_value());
  auto* native = static_cast<velix::platform::gtk::Gtk3Window*>(platform.find_window("main"))->native();

  const auto file = [](std::string text) {
    // The ids stay the same whatever the text, so `File` becoming `Fichier` is a change to menu 1
    // and not a different menu; the steps expect its widget to be kept.
    return menu_item(1, std::move(text), {menu_item(2, "Open"), menu_separator(3), menu_item(4, "Quit")});
  };
  const MenuEntry edit = menu_item(5, "Edit", {menu_item(6, "Copy")});
  const MenuEntry view = menu_item(7, "View", {menu_item(8, "Zoom")});
  MenuEntry edit_more = edit;
  // It still has id 5 but one more child than `edit`. In the last step this difference costs the
  // menu its widget, unlike a change of its own text.
  edit_more.children.push_back(menu_item(9, "Paste"));
  std::vector<std::uint32_t> picks;
  const auto record = [&picks](std::uint32_t tag) {
    // Packs the number of the set_menu_bar call and the item's id into one value, so a pick shows
    // which of the callbacks given so far received it.
    return [&picks, tag](std::uint32_t id) { picks.push_back(tag * 100 + id); };
  };
  struct Step {
    const char* name;
    std::vector<MenuEntry> menus;
    std::string shown;
    // For each menu now shown: the index of the menu of the step before whose widget it still is, or -1.
    std::vector<int> kept;
  };
  const Step steps[] = {
      {"first bar", {file("File"), edit}, "File[Open - Quit] Edit[Copy]", {-1, -1}},
      {"a menu appended", {file("File"), edit, view}, "File[Open - Quit] Edit[Copy] View[Zoom]", {0, 1, -1}},
      {"one renamed, one removed", {file("Fichier"), edit}, "Fichier[Open - Quit] Edit[Copy]", {0, 1}},
      {"moved", {edit, file("Fichier")}, "Edit[Copy] Fichier[Open - Quit]", {1, 0}},
      {"one shown twice, the other changed below",
       {file("Fichier"), edit_more, file("Fichier")},
       "Fichier[Open - Quit] Edit[Copy Paste] Fichier[Open - Quit]",
       {1, -1, -1}},
  };
  std::vector<GtkWidget*> before;
  std::uint32_t tag = 0;
  for (const auto& step : steps) {
    platform.set_menu_bar("main", step.menus, record(++tag));
    // Read straight after the call, without a turn of the loop: these bars are short enough to be
    // complete when set_menu_bar returns.
    GtkWidget* bar = find_menu_bar(GTK_WIDGET(native));
    ASSERT_NE(bar, nullptr) << step.name;
    EXPECT_EQ(shown_items(bar), step.shown) << step.name;
    const auto now = children_of(bar);
    // Has to stop the test on a mismatch, since the loop below uses the same index for both
    // vectors.
    ASSERT_EQ(now.size(), step.kept.size()) << step.name;
    for (std::size_t i = 0; i < now.size(); ++i) {
      // In the step `moved`, `kept` is {1, 0}: the first menu now shown must be the widget that
      // was second before, and the other way round. A menu marked -1 must match none of the
      // earlier widgets.
      if (step.kept[i] >= 0)
        EXPECT_EQ(now[i], before.at(static_cast<std::size_t>(step.kept[i]))) << step.name << ", menu " << i;
      else
        for (GtkWidget* was : before) EXPECT_NE(now[i], was) << step.name << ", menu " << i;
    }
    before = now;
  }
  // A pick in a menu kept from the first bar reaches the activation given last.
  GtkWidget* open = children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(before[0])))[0];
  gtk_menu_item_activate(GTK_MENU_ITEM(open));
  // Five steps have been made, so the latest tag is 5, and Open has id 2. A menu that still held
  // the callback from the first bar would give 102.
  EXPECT_EQ(picks, std::vector<std::uint32_t>{500 + 2});

  // A submenu's new items, at every place it is shown: what stays keeps its widget.
  ASSERT_TRUE(platform.replace_menu_children("main", 1, {menu_item(2, "Open"), menu_item(10, "Save")}));
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(native));
  EXPECT_EQ(shown_items(bar), "Fichier[Open Save] Edit[Copy Paste] Fichier[Open Save]");
  EXPECT_EQ(children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(before[0])))[0], open);
  // The bar set again as it is now keeps every widget.
  platform.set_menu_bar(
      "main",
      std::vector<MenuEntry>{menu_item(1, "Fichier", {menu_item(2, "Open"), menu_item(10, "Save")}), edit_more,
                             menu_item(1, "Fichier", {menu_item(2, "Open"), menu_item(10, "Save")})},
      record(++tag));
  // `before` still holds the three menus of the last step. Replacing the children changed what is
  // inside them, not the menu widgets themselves, so the same pointers are expected.
  EXPECT_EQ(children_of(find_menu_bar(GTK_WIDGET(native))), before);
  platform.find_window("main")->destroy();
}

// A bar of thousands of items is built a slice per turn of the loop: set_menu_bar returns with the first few hundred
// built, the loop builds the rest, and an item changed before its widget was built shows the change once it is.
TEST(Gtk3Platform, LongMenuBarsAreBuiltInSlicesBetweenTurnsOfTheLoop) {
  auto made = Gtk3Platform::create(velix::platform::gtk::Gtk3PlatformOptions{});
  ASSERT_TRUE(made.has_value()) << made.error();
  Gtk3Platform& platform = **made;
  QuietCore host;
  WindowSpec window;
  window.label = "main";
  window.inner_size = {300, 200};
  WebViewSpec webview;
  webview.label = "main";
  webview.start_url = "about:blank";
  webview.schemes = {app_scheme, ipc_scheme};
  ASSERT_TRUE(platform.create_window(window, webview, host).has_value());
  auto* native = static_cast<velix::platform::gtk::Gtk3Window*>(platform.find_window("main"))->native();

  constexpr std::uint32_t menus = 10, per_menu = 1000;
  std::vector<MenuEntry> bar_menus;
  for (std::uint32_t m = 0; m < menus; ++m) {
    std::vector<MenuEntry> items;
    // The items get ids 1000 to 10999 and the menus 1 to 10, so no id appears twice and the rename
    // further down reaches exactly one item.
    for (std::uint32_t i = 0; i < per_menu; ++i) items.push_back(menu_item(1000 + m * per_menu + i, "Item"));
    bar_menus.push_back(menu_item(m + 1, "Menu", std::move(items)));
  }
  platform.set_menu_bar("main", bar_menus, [](std::uint32_t) {});
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(native));
  ASSERT_NE(bar, nullptr);
  // Counts the item widgets that exist at this moment, not the entries asked for, so it grows as
  // the loop builds more of them.
  const auto built_items = [bar] {
    std::size_t count = 0;
    for (GtkWidget* menu : children_of(bar))
      count += children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(menu))).size();
    return count;
  };
  // The ten menus themselves have to be there at once; only their items may come later. The count
  // above also relies on it, as it opens the submenu of each menu.
  ASSERT_EQ(children_of(bar).size(), menus);
  EXPECT_LT(built_items(), menus * per_menu) << "the whole bar was built at once";
  // The last item, not built yet, gets a new text.
  MenuItemState renamed;
  renamed.text = "Renamed";
  // 1000 + 10 × 1000 - 1 = 10999, the last item of the last menu. The update has to be remembered
  // with the entry, because there may be no widget yet to change.
  platform.update_menu_item(1000 + menus * per_menu - 1, renamed);
  // GLib's monotonic clock counts microseconds. The iterations below may block until some source
  // is ready, so the deadline is looked at only between turns.
  const auto deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (built_items() < menus * per_menu && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  ASSERT_EQ(built_items(), menus * per_menu);
  const auto label = [](GtkWidget* item) {
    std::string text;
    for (GtkWidget* part : children_of(gtk_bin_get_child(GTK_BIN(item))))
      if (GTK_IS_LABEL(part)) text = gtk_label_get_text(GTK_LABEL(part));
    return text;
  };
  GtkWidget* last_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(children_of(bar).back()));
  EXPECT_EQ(label(children_of(last_menu).back()), "Renamed");
  // The first item of the same menu keeps its text, which shows that the rename did not spread to
  // its neighbours.
  EXPECT_EQ(label(children_of(last_menu).front()), "Item");
  platform.find_window("main")->destroy();
}

// ------------------------------------------------------------------------------------------- request body reader
using velix::platform::gtk::read_body;

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = pattern_byte(i);
  return bytes;
}

// Runs the default main context until `done` is set or five seconds pass.
void spin_until(const bool& done) {
  // The turns of the loop do not block, so the deadline is reached even when no source ever
  // becomes ready. `done` needs no atomic: it is set by a callback that this same loop runs.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

// `calls` is kept beside `done` because a flag cannot tell one delivery from two, and a body must
// be handed over exactly once.
struct Delivered {
  bool done = false;
  int calls = 0;
  SchemeRequest request;
};

velix::platform::gtk::BodyDone record_into(Delivered& delivered) {
  // The callback keeps a reference, so the Delivered object has to outlive the read it is given
  // to.
  return [&delivered](SchemeRequest request) {
    ++delivered.calls;
    delivered.done = true;
    delivered.request = std::move(request);
  };
}

// The read end of a socket that a thread fills with `bytes` in pieces, as a body that arrives over time.
struct TrickledStream {
  ObjectPtr<GInputStream> stream;
  std::thread writer;

  explicit TrickledStream(std::vector<std::uint8_t> bytes) {
    int ends[2];
    // Leaves `stream` empty and starts no thread, so the destructor has nothing to join; the test
    // asserts on the stream before using it.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    // TRUE hands the descriptor to the stream, which closes it when it goes. The other end belongs
    // to the writer thread, and its closing is what the reader sees as the end of the body.
    stream.reset(g_unix_input_stream_new(ends[0], TRUE));
    writer = std::thread([fd = ends[1], bytes = std::move(bytes)] {
      std::size_t sent = 0;
      // The + 1 keeps the piece from being 0 for small bodies: 5 bytes go out one at a time, 9 MiB
      // in seven pieces of up to 1348170 bytes. An empty body skips the loop and is closed at
      // once.
      const std::size_t piece = bytes.size() / 7 + 1;
      while (sent < bytes.size()) {
        // A body over the limit makes the reader close its end early. MSG_NOSIGNAL turns the write
        // that follows into an error the next line handles, where a SIGPIPE would end the whole
        // test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, std::min(piece, bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) break;  // the reader has stopped and closed its end
        sent += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(fd);
    });
  }
  ~TrickledStream() {
    // The stream goes before the join. A writer waiting in `send` for room is released only when
    // the read end closes; joining first could wait for ever.
    stream.reset();
    if (writer.joinable()) writer.join();
  }
};

TEST(GtkBodyReader, WholeBodiesUpToTheLimitAndNothingPastIt) {
  struct Case {
    const char* name;
    std::size_t size, limit;
    bool too_large;
  };
  const Case cases[] = {
      {"empty, no room", 0, 0, false},
      {"one byte, no room", 1, 0, true},
      {"exactly the limit", 5, 5, false},
      {"one byte over", 6, 5, true},
      {"several turns, exactly the limit", 9 << 20, 9 << 20, false},
      {"several turns, one byte over", (9 << 20) + 1, 9 << 20, true},
      {"far over", 3 << 20, 64 * 1024, true},
  };
  for (const auto& c : cases) {
    for (const bool trickled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (trickled ? ", arriving over time" : ", in memory"));
      // The memory stream reads from this vector without copying it, so the vector has to live
      // until the delivery has been checked.
      const auto bytes = pattern(c.size);
      std::optional<TrickledStream> trickle;
      ObjectPtr<GInputStream> stream;
      GInputStream* memory = nullptr;
      if (trickled) {
        trickle.emplace(bytes);
        ASSERT_TRUE(trickle->stream);
        // read_body takes over the reference it is given. This second one lets `trickle` keep its
        // own for its destructor.
        stream = velix::platform::gtk::add_ref(trickle->stream.get());
      } else {
        stream.reset(g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
        // Set only for the stream in memory, since a socket has no position to ask for. The raw
        // pointer stays good through `kept`, which holds a reference after read_body has taken the
        // other one.
        memory = stream.get();
      }
      // Declared after `trickle` and therefore released before it, so by the time that destructor
      // closes the stream and joins its writer, this reference no longer keeps the read end open.
      const ObjectPtr<GInputStream> kept = velix::platform::gtk::add_ref(stream.get());
      Delivered delivered;
      SchemeRequest head;
      head.method = "POST";
      read_body(std::move(stream), c.limit, nullptr, std::move(head), record_into(delivered));
      spin_until(delivered.done);
      ASSERT_TRUE(delivered.done);
      EXPECT_EQ(delivered.calls, 1);
      EXPECT_EQ(delivered.request.method, "POST");
      EXPECT_FALSE(delivered.request.body_error.has_value()) << *delivered.request.body_error;
      EXPECT_EQ(delivered.request.body_too_large, c.too_large);
      if (c.too_large) {
        EXPECT_TRUE(delivered.request.body.empty());
      } else {
        // Compared inside EXPECT_TRUE so that a failure reports the size instead of trying to
        // print megabytes of bytes.
        EXPECT_TRUE(delivered.request.body == bytes) << "body of " << delivered.request.body.size() << " bytes";
      }
      // Reading stopped at the first byte past the limit.
      if (memory != nullptr) {
        // One byte past the limit has to be read, as nothing else tells a body of exactly the
        // limit from a longer one. For the 3 MiB body with a limit of 65536, the position may be
        // 65537 at most.
        EXPECT_LE(g_seekable_tell(G_SEEKABLE(memory)), static_cast<goffset>(c.limit + 1));
      }
      spin_until(delivered.done);  // a second delivery would land here
      EXPECT_EQ(delivered.calls, 1);
    }
  }
}

TEST(GtkBodyReader, NoStreamIsAnEmptyBodyAtOnce) {
  Delivered delivered;
  read_body(nullptr, 10, nullptr, SchemeRequest{}, record_into(delivered));
  // No turn of the loop has been made, so the callback must have run inside read_body itself.
  EXPECT_TRUE(delivered.done);
  EXPECT_TRUE(delivered.request.body.empty());
  EXPECT_FALSE(delivered.request.body_too_large);
  EXPECT_FALSE(delivered.request.body_error.has_value());
}

TEST(GtkBodyReader, LargeBodyLetsTheLoopRunWhileItIsRead) {
  const auto bytes = pattern(16 << 20);
  ObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
  Delivered delivered;
  int frames_before_done = 0;
  struct Ticker {
    int* frames;
    const bool* done;
  } ticker{&frames_before_done, &delivered.done};
  // A frame clock at the toolkit's redraw priority (GDK_PRIORITY_REDRAW).
  const guint frames = g_timeout_add_full(
      G_PRIORITY_HIGH_IDLE + 20, 1,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Ticker*>(data);
        // Counts only the ticks before the delivery. The timer has a lower priority than GLib's
        // default, so a reader that kept a default-priority source ready without a pause would
        // leave this count at 0.
        if (!*t->done) ++*t->frames;
        return G_SOURCE_CONTINUE;
      },
      &ticker, nullptr);
  read_body(std::move(stream), bytes.size(), nullptr, SchemeRequest{}, record_into(delivered));
  EXPECT_FALSE(delivered.done) << "16 MiB were read in one go";
  spin_until(delivered.done);
  // The callback asks to be kept, so the timer goes on until it is removed. It points at `ticker`
  // and `delivered` on this stack and has to be gone before they are.
  g_source_remove(frames);
  ASSERT_TRUE(delivered.done);
  EXPECT_GT(frames_before_done, 0);
  EXPECT_TRUE(delivered.request.body == bytes);
}

TEST(GtkBodyReader, FailedOrCancelledReadsGiveTheErrorAndNoBody) {
  // Fails after 300 KiB: more than one turn's worth has been read when the error comes.
  auto* broken = static_cast<BrokenStream*>(g_object_new(broken_stream_get_type(), nullptr));
  broken->good = 300 * 1024;
  Delivered failed;
  // The limit is 1 MiB and the stream breaks at 300 KiB, so the only thing that can end this read
  // is the error, not the limit.
  read_body(ObjectPtr<GInputStream>(G_INPUT_STREAM(broken)), 1 << 20, nullptr, SchemeRequest{}, record_into(failed));
  spin_until(failed.done);
  ASSERT_TRUE(failed.done);
  EXPECT_EQ(failed.request.body_error, std::optional<std::string>("the body's source broke off"));
  // The 300 KiB that did arrive are dropped; a body is delivered whole or not at all.
  EXPECT_TRUE(failed.request.body.empty());
  EXPECT_FALSE(failed.request.body_too_large);

  // A body still on its way when its web view goes: the cancellation ends the read.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // The writing end stays open after these seven bytes, so the reader sees no end of stream and
  // has to go on waiting.
  ASSERT_EQ(::send(ends[1], "partial", 7, MSG_NOSIGNAL), 7);
  const ObjectPtr<GCancellable> cancellable(g_cancellable_new());
  Delivered cancelled;
  read_body(ObjectPtr<GInputStream>(g_unix_input_stream_new(ends[0], TRUE)), 1 << 20, cancellable.get(),
            SchemeRequest{}, record_into(cancelled));
  // A few turns that do not block give the reader the chance to take the seven bytes, so the
  // cancellation meets a read that has begun.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(cancelled.done);
  g_cancellable_cancel(cancellable.get());
  spin_until(cancelled.done);
  ASSERT_TRUE(cancelled.done);
  EXPECT_EQ(cancelled.calls, 1);
  EXPECT_TRUE(cancelled.request.body_error.has_value());
  EXPECT_TRUE(cancelled.request.body.empty());
  ::close(ends[1]);
}

// ---------------------------------------------------------------------------------- url() during a provisional load
// A loopback HTTP server: /redirect answers at once with a redirect to /slow, which answers after `delay`.
class SlowServer {
 public:
  explicit SlowServer(std::chrono::milliseconds delay) : delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address has port 0, so the system picks a free one and getsockname reads it back. If any
    // call fails, no thread is started and `port_` stays 0.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The shutdown makes the waiting accept fail, which ends `serve`. A connection being answered
    // at that moment is finished first, so this can take as long as the delay.
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // Serves one connection at a time, which is enough here: the redirect is answered and closed
  // before the engine asks for `/slow`. A failing accept is the only way out.
  void serve() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      const ssize_t n = ::recv(client, buffer, sizeof buffer - 1, 0);
      const std::string request(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      std::string answer;
      // The space after the path makes this match the whole path and nothing longer. Any other
      // request, even an empty one, gets the slow page.
      if (request.starts_with("GET /redirect ")) {
        answer = "HTTP/1.1 302 Found\r\nLocation: /slow\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        std::this_thread::sleep_for(delay_);
        const std::string body = "<!doctype html><script>window.ipc.postMessage('arrived')</script>";
        answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
      }
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Plays three messages in order. `ready` from the start page starts the navigation; a script sent
// 700 ms later makes the old document say `old`; the new document says `arrived`, and the window
// is closed. `seen` has one entry per message, taken at its arrival, so the same index in both
// lists means the same moment.
struct NavigatingCore final : Core {
  Platform* platform = nullptr;
  std::function<void(WebView&)> navigate;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::uint64_t>> seen;

  std::optional<SchemeResponse> screen_ipc_request(WebView&, const SchemeRequest&) override { return std::nullopt; }
  void on_ipc_request(WebView&, SchemeRequest, SchemeResponder respond) override { respond(text_answer("")); }
  SchemeResponse on_app_request(WebView&, const SchemeRequest&) override {
    SchemeResponse response = text_answer("<!doctype html><script>window.ipc.postMessage('ready')</script>");
    response.headers = {{"Content-Type", "text/html"}};
    return response;
  }
  void on_page_message(WebView& webview, std::string_view message) override {
    messages.emplace_back(message);
    seen.emplace_back(webview.url(), webview.document_id());
    if (message == "ready") {
      navigate(webview);
      // The old document speaks while the new one is still on its way.
      std::thread([this] {
        // Has to stay well below the server's 2000 ms, so that the new document is still loading
        // when the old one is made to speak.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        platform->post([this] {
          if (WebView* view = platform->find_webview("main")) view->evaluate_script("window.ipc.postMessage('old')");
        });
      }).detach();
    } else if (message == "arrived") {
      // Posted so that the window, and the web view with it, is not destroyed from within that
      // view's own message callback.
      platform->post([this] {
        if (Window* window = platform->find_window("main")) window->destroy();
      });
    }
  }
  void on_document_replaced(WebView&) override {}
  void on_external_navigation(WebView&, std::string) override {}
  bool on_close_requested(Window&) override { return true; }
  void on_window_event(Window&, const WindowEvent&) override {}
};

TEST(Gtk3Platform, UrlNamesTheCommittedDocumentWhileANewOneLoads) {
  // Declared outside the loop, because both cases load from this server and their target addresses
  // contain its port.
  const SlowServer server(std::chrono::milliseconds(2000));
  struct Case {
    const char* name;
    std::string target;
    bool by_page;  // the page navigates itself; otherwise the host asks the view to load
  };
  // The engine moves its own URI early in both: after the redirect for the page's navigation, at once for ours.
  const Case cases[] = {
      {"the page follows a redirect", server.url("/redirect"), true},
      {"the host loads a slow page", server.url("/slow"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Gtk3Platform::create(velix::platform::gtk::Gtk3PlatformOptions{});
    ASSERT_TRUE(made.has_value()) << made.error();
    NavigatingCore host;
    host.platform = made->get();
    host.navigate = [&c](WebView& webview) {
      // Runs inside the page, so the engine sees a navigation by the document itself. The target
      // stands between single quotes and must not contain one.
      if (c.by_page) return webview.evaluate_script("location.href = '" + c.target + "'");
      // `navigate` is called on the GTK class, so the view has to be cast down first. A failed
      // assertion returns from this lambda, and the run then ends through the watchdog.
      auto* native = dynamic_cast<velix::platform::gtk::Gtk3WebView*>(&webview);
      ASSERT_NE(native, nullptr);
      native->navigate(c.target);
    };
    const auto [window, webview] = small_main_window();
    ASSERT_TRUE((*made)->create_window(window, webview, host).has_value());
    EXPECT_EQ(run_watched(**made, std::chrono::seconds(15), [&] { return host.messages.size(); }), 0);

    ASSERT_EQ(host.messages, (std::vector<std::string>{"ready", "old", "arrived"}));
    const auto& [ready_url, ready_id] = host.seen[0];
    EXPECT_EQ(ready_url, "smoke-app://localhost/start");
    // Compares address and document id together: while the new page loads, both must still be
    // those of the start page.
    EXPECT_EQ(host.seen[1], host.seen[0]) << "url() during the load: " << host.seen[1].first;
    // In the first case the page asked for `/redirect`, so the committed address has to be the one
    // at the end of the redirect.
    EXPECT_EQ(host.seen[2].first, server.url("/slow"));
    EXPECT_GT(host.seen[2].second, ready_id);
  }
}

// ------------------------------------------------------------------------------- url() for an opaque document
// Walks the view through documents and has each one post its own address: url() while its message is handled is
// the committed URL only for a document with a real origin.
struct OpaqueDocumentsCore final : Core {
  Platform* platform = nullptr;
  std::vector<std::string> addresses;                     // where the walk goes after the start page
  std::vector<std::pair<std::string, std::string>> seen;  // (the document's location.href, url())
  std::vector<std::string> committed;                     // url() outside a message, at each commit

  std::optional<SchemeResponse> screen_ipc_request(WebView&, const SchemeRequest&) override { return std::nullopt; }
  void on_ipc_request(WebView&, SchemeRequest, SchemeResponder respond) override { respond(text_answer("")); }
  // The sandbox policy for `/sandboxed` leaves out `allow-same-origin`, which is what makes the
  // origin opaque, yet allows scripts, since the walk advances only when the document posts its
  // address.
  SchemeResponse on_app_request(WebView&, const SchemeRequest& request) override {
    SchemeResponse response = text_answer("<!doctype html><p>app page</p>");
    response.headers = {{"Content-Type", "text/html"}};
    // A document of the app's own address whose origin the engine makes opaque.
    if (request.url.ends_with("/sandboxed"))
      response.headers.push_back({"Content-Security-Policy", "sandbox allow-scripts"});
    return response;
  }
  void on_page_message(WebView& webview, std::string_view message) override {
    seen.emplace_back(std::string(message), webview.url());
    platform->post([this] {
      auto* view = dynamic_cast<velix::platform::gtk::Gtk3WebView*>(platform->find_webview("main"));
      if (view == nullptr) return;
      // Message n leads to address n - 1: the first, from the start page, loads `addresses[0]`.
      // With five addresses the sixth message finds nothing left, and the window is destroyed.
      if (seen.size() > addresses.size()) {
        if (Window* window = platform->find_window("main")) window->destroy();
        return;
      }
      view->navigate(addresses[seen.size() - 1]);
    });
  }
  void on_document_replaced(WebView& webview) override {
    // Taken outside any message, unlike the addresses in `seen`. For the failed load the two
    // differ, and the test checks both.
    committed.push_back(webview.url());
    // Once the document's own scripts are in place.
    webview.evaluate_script("setTimeout(() => window.ipc.postMessage(location.href), 100)");
  }
  bool on_close_requested(Window&) override { return true; }
  void on_window_event(Window&, const WindowEvent&) override {}
  void on_external_navigation(WebView&, std::string) override {}
};

TEST(Gtk3Platform, UrlOfADocumentWithAnOpaqueOriginIsNull) {
  // A port nothing listens on: the load fails and the engine shows its error page.
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is bound but never listened on, so connections to it are refused, and it stays taken
  // until the socket is closed after the run; another program cannot start answering there
  // meanwhile.
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/gone";

  auto made = Gtk3Platform::create(velix::platform::gtk::Gtk3PlatformOptions{});
  ASSERT_TRUE(made.has_value()) << made.error();
  OpaqueDocumentsCore host;
  host.platform = made->get();
  // The last address leads back to an ordinary page, which shows that `null` does not stick once a
  // document with a real origin has been committed.
  host.addresses = {"smoke-app://localhost/sandboxed", "data:text/html,<p>data</p>", "about:blank", refused,
                    "smoke-app://localhost/again"};
  const auto [window, webview] = small_main_window();
  ASSERT_TRUE((*made)->create_window(window, webview, host).has_value());
  EXPECT_EQ(run_watched(**made, std::chrono::seconds(20), [&] { return host.seen.size(); }), 0);
  ::close(socket);

  // One pair per document, in the order of the walk. The error page says `about:blank` of itself,
  // so its pair equals the one before it although a different address was loaded.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"smoke-app://localhost/start", "smoke-app://localhost/start"},
      {"smoke-app://localhost/sandboxed", "null"},
      {"data:text/html,<p>data</p>", "null"},
      {"about:blank", "null"},
      {"about:blank", "null"},  // the error page
      {"smoke-app://localhost/again", "smoke-app://localhost/again"},
  };
  EXPECT_EQ(host.seen, expected);
  // Outside a message url() is still the window's address: the error page committed under the failed one.
  EXPECT_NE(std::find(host.committed.begin(), host.committed.end(), refused), host.committed.end());
}

// The Notify call a notification's parts become: its identity and its sound as the server's hints.
TEST(LinuxNotifyCall, PartsBecomeArgumentsAndHints) {
  using velix::platform::Notification;
  using velix::platform::NotificationSound;
  using velix::platform::gtk::DesktopNotification;
  using Hint = DesktopNotification::Hint;
  // Expected in each case and placed first: the hints are compared as a vector, so their order
  // counts as well as their content.
  const Hint entry{"desktop-entry", std::string("in.nubo.desktop")};
  const struct {
    NotificationSound sound;
    std::string sound_name;
    std::vector<Hint> hints;
  } cases[] = {
      {NotificationSound::silent, "", {entry, {"suppress-sound", true}}},
      {NotificationSound::system_default, "", {entry}},
      {NotificationSound::named, "message-new-email", {entry, {"sound-name", std::string("message-new-email")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound_name);
    Notification notification{.app_name = "NUBO",
                              .app_id = "in.nubo.desktop",
                              .title = "Tea",
                              .body = "Milk &amp; sugar",
                              .icon = "dialog-information",
                              .sound = c.sound,
                              .sound_name = c.sound_name,
                              .document = ""};
    // The body already contains `&amp;` and is expected back as it was given, so a second escaping
    // would show up here. An id of 0 asks for a new notification instead of replacing one, and -1
    // leaves the time on screen to the server.
    const DesktopNotification expected{.app_name = "NUBO",
                                       .replaces_id = 0,
                                       .app_icon = "dialog-information",
                                       .summary = "Tea",
                                       .body = "Milk &amp; sugar",
                                       .actions = {},
                                       .hints = c.hints,
                                       .expire_timeout = -1};
    EXPECT_EQ(velix::platform::gtk::notify_call(notification), expected);
  }
}

}  // namespace
