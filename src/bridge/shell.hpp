// The shell: the core's side of the platform, platform::Core (calls on both transports, app-scheme requests, window
// events), the page scripts of each web view, and run(), which creates the context's windows and runs the event loop.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answers.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "bridge/invoke.hpp"
#include "bridge/ordered_work.hpp"
#include "bridge/parked_answers.hpp"
#include "bridge/platform_form.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"
#include "bridge/transport.hpp"
#include "platform/platform.hpp"
#include "support/task_pool.hpp"

namespace velix {

struct Context;
struct WindowConfig;

/// What the caller of run() decides about this process.
struct ShellOptions {
  /// Where the web view keeps its browsing data; nullopt leaves the engine's default.
  std::optional<std::filesystem::path> data_directory;
  /// Prepare web views to be driven by WebDriver.
  bool automation = false;
  /// Scheme addresses and names of the platform the shell runs on.
  PlatformForm form = PlatformForm::native();
  /// Threads of the task pool for slow commands.
  std::size_t task_threads = 2;
};

/// Fills a buffer from a random source; the error is the system's message.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

/// What the shell reads besides the builder; the context outlives the shell.
struct ShellParts {
  const Context& context;
  ShellOptions options;
  /// Where the invoke key comes from; defaults to the operating system's random source.
  RandomSource random;
  /// Where the dispatcher writes its stderr lines; defaults to the standard error stream.
  std::function<void(std::string_view)> error_line;
  /// The clock of the close-request rule; defaults to the steady clock.
  EventHub::Clock clock;
};

/// Everything the core does for the platform. Lives on the UI thread; its task pool's workers answer through
/// the platform's post().
class Shell final : public platform::Core {
 public:
  /// Builds the shell on the calling thread, which becomes the UI thread: makes the invoke key and starts the
  /// services in registration order; the error is the failing step's text.
  [[nodiscard]] static std::expected<std::unique_ptr<Shell>, std::string> create(Builder builder, ShellParts parts,
                                                                                 platform::Platform& platform);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  /// Creates one window and its web view with the page scripts; `webview.start_url` decides the app scheme's
  /// window origin. The error is the platform's text.
  [[nodiscard]] std::expected<void, std::string> create_window(platform::WindowSpec window,
                                                               platform::WebViewSpec webview);

  /// The scripts registered with every web view of `window_label`/`webview_label`, in order.
  [[nodiscard]] std::vector<std::string> page_scripts(std::string_view window_label,
                                                      std::string_view webview_label) const;
  /// The process's invoke key (20 characters).
  [[nodiscard]] const std::string& invoke_key() const;
  [[nodiscard]] EventHub& events() { return events_; }
  [[nodiscard]] ParkedAnswers& parked_answers() { return parked_answers_; }
  [[nodiscard]] ResourceTables& resources() { return resources_; }
  /// The pool that runs slow commands.
  [[nodiscard]] TaskPool& tasks() { return tasks_; }
  /// True while a page's call text waits to be parsed off the UI thread or to be dispatched after one that does.
  [[nodiscard]] bool parses_pending() const { return !message_calls_.idle() || !refused_messages_.idle(); }
  /// The lane of calls into the desktop.
  [[nodiscard]] TaskPool& desktop_tasks() { return desktop_tasks_; }

  // platform::Core
  [[nodiscard]] std::optional<platform::SchemeResponse> screen_ipc_request(
      platform::WebView& webview, const platform::SchemeRequest& head) override;
  void on_ipc_request(platform::WebView& webview, platform::SchemeRequest request,
                      platform::SchemeResponder respond) override;
  platform::SchemeResponse on_app_request(platform::WebView& webview, const platform::SchemeRequest& request) override;
  void on_page_message(platform::WebView& webview, std::string_view message) override;
  void on_page_message(platform::WebView& webview, std::string_view message, platform::PageReply reply) override;
  void on_document_replaced(platform::WebView& webview) override;
  void on_external_navigation(platform::WebView& webview, std::string url) override;
  [[nodiscard]] bool on_close_requested(platform::Window& window) override;
  void on_window_event(platform::Window& window, const platform::WindowEvent& event) override;

 private:
  Shell(ShellParts& parts, platform::Platform& platform);
  [[nodiscard]] std::expected<void, std::string> start(Builder builder, std::string key, OriginClassifier classifier,
                                                       std::function<void(std::string_view)> error_line);
  /// A scheme request's method, web view, head, key and grant, judged before its body is read: its head, or the
  /// answer that refuses it (a preflight is answered here too).
  [[nodiscard]] std::expected<transport::SchemeHead, platform::SchemeResponse> screen(
      platform::WebView& webview, const platform::SchemeRequest& request);

  /// Who sends a page message, as the web view tells it: the page URL the grants judge, labels, document.
  struct Caller {
    std::string page_url;
    std::string window_label;
    std::string webview_label;
    std::uint64_t document_id = 0;
  };
  [[nodiscard]] static Caller caller_of(platform::WebView& webview);
  /// Where a message-channel call's answer goes: the document that sent it, by the engine's reply or by script.
  [[nodiscard]] Responder::Sink message_sink(platform::WebView& webview, const answers::MessageAnswer& answer,
                                             platform::PageReply reply);
  /// Dispatches a page message once read, as sent by `caller`, or puts its reader's error
  /// on the page's console.
  void dispatch_message(platform::WebView& webview, std::expected<transport::PageMessage, std::string> message,
                        Caller caller, platform::PageReply reply);
  /// A page message that carries no key where the message sender writes it: never dispatched. The page's console
  /// still gets what is wrong with its text, and the error line a wrong key, as if it had been read whole.
  void refuse_unkeyed(platform::WebView& webview, std::string_view text);
  /// Finishes a scheme call whose head passed: reads its body (on a worker when it is long JSON) and dispatches it.
  void read_and_dispatch(platform::WebView& webview, transport::SchemeHead head, platform::SchemeRequest request,
                         platform::SchemeResponder respond);

  platform::Platform& platform_;
  UiThread ui_;
  const Context& context_;
  PlatformForm form_;
  std::vector<std::string> start_scripts_;                           ///< the services' document-start scripts, in order
  std::map<std::string, std::string, std::less<>> window_origins_;   ///< web view label → app scheme origin
  std::map<std::string, std::string, std::less<>> webview_windows_;  ///< web view label → window label
  ParkedAnswers parked_answers_;
  ResourceTables resources_;
  EventHub events_;
  std::optional<Dispatcher> dispatcher_;
  transport::KnownUrls known_origins_;  ///< the Origin headers of recent scheme requests that parsed
  // Declared last so its workers (and the Responders they hold) finish before anything they may reach goes.
  TaskPool tasks_;
  TaskPool desktop_tasks_;
  /// Long call texts are parsed here, off the UI thread: keyed ones on one worker, texts that are refused anyway
  /// (read only for what the page's console is told) on another, so that a flood of those delays no call.
  TaskPool call_parses_{1, TaskPool::AtShutdown::drop_queued};
  TaskPool refused_parses_{1, TaskPool::AtShutdown::drop_queued};
  OrderedWork message_calls_{ui_, call_parses_};        ///< keyed page messages, dispatched in the order they came
  OrderedWork refused_messages_{ui_, refused_parses_};  ///< unkeyed ones, judged in the order they came
};

/// The platform's description of a configured window, as run() creates it.
[[nodiscard]] platform::WindowSpec window_spec(const WindowConfig& config, const Context& context);
/// The platform's description of a configured window's web view, as run() creates it (page scripts, schemes and
/// body limit are added by Shell::create_window).
[[nodiscard]] platform::WebViewSpec webview_spec(const WindowConfig& config, const ShellOptions& options);

/// Runs the application: builds the shell, creates the context's windows, runs the loop and returns its exit
/// status. The error is the whole line the caller prints before exiting with 101:
/// "error while running velix application: <why>" when the shell cannot be built (a service failed to start,
/// no random source), "Failed to setup app: <why>" when a window or its web view cannot be created.
[[nodiscard]] std::expected<int, std::string> run(Builder builder, const Context& context, platform::Platform& platform,
                                                  const ShellOptions& options);

}  // namespace velix
