// Test build of the Windows program without a web view engine: the `main` window with the core's shell attached
// (window and event services), and a close-request listener that targets the window, registered as a page
// registers it, through the bridge's message channel with the invoke key.
#include <cstdio>
#include <memory>
#include <string>

#include "bridge/shell.hpp"
#include "context/context.hpp"
#include "platform/win32/desktop.hpp"
#include "platform/win32/win32_platform.hpp"
#include "startup.hpp"

namespace {

namespace win32 = velix::platform::win32;

// A web view with no engine behind it: the page's address is the start URL, scripts go nowhere.
class PagelessView final : public win32::Win32WebView {
 public:
  PagelessView(win32::Win32Window& window, const velix::platform::WebViewSpec& spec)
      : window_(window), label_(spec.label), url_(spec.start_url) {}
  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] velix::platform::Window& window() override { return window_; }
  [[nodiscard]] std::string url() const override { return url_; }
  [[nodiscard]] std::uint64_t document_id() const override { return 1; }
  void evaluate_script(std::string) override {}
  [[nodiscard]] velix::platform::PhysicalPosition position() const override { return {}; }
  [[nodiscard]] velix::platform::PhysicalSize size() const override { return window_.inner_size(); }
  void fit() override {}
  void edit(velix::platform::MenuAction) override {}
  // No page: focus stays with the window, and nothing follows it around.
  void focus() override {}
  void window_moved() override {}

 private:
  win32::Win32Window& window_;
  std::string label_;
  std::string url_;
};

class PagelessEngine final : public win32::Engine {
 public:
  // Creation cannot report an error here, and ownership passes to the caller. The core is ignored:
  // with no page behind the view, main() hands the one page message to the shell itself.
  std::expected<std::unique_ptr<win32::Win32WebView>, std::string> create_view(win32::Win32Window& window,
                                                                               const velix::platform::WebViewSpec& spec,
                                                                               velix::platform::Core&) override {
    return std::make_unique<PagelessView>(window, spec);
  }
};

int fail(const std::string& line) {
  std::fprintf(stderr, "window probe: %s\n", line.c_str());
  return 2;
}

}  // namespace

int main() {
  nubo::EditionHooks hooks;
  hooks.builtins.known_folder = win32::known_folder;
  hooks.opener.windows = win32::opener_calls();
  velix::Builder builder = nubo::make_builder(std::move(hooks));
  const velix::Context context = nubo::build_context_or_die();

  auto platform = win32::Win32Platform::create(std::make_unique<PagelessEngine>(), win32::make_desktop());
  if (!platform) return fail(platform.error());
  const velix::ShellOptions options =
      nubo::shell_options(context, (*platform)->desktop(), velix::PlatformForm::windows_form());
  auto shell = velix::Shell::create(std::move(builder), velix::ShellParts{context, options, {}, {}, {}}, **platform);
  if (!shell) return fail(shell.error());
  const velix::WindowConfig* config = context.find_window(nubo::main_window_label);
  if (config == nullptr) return fail("no main window in the context");
  if (auto made = (*shell)->create_window(velix::window_spec(*config, context), velix::webview_spec(*config, options));
      !made) {
    return fail(made.error());
  }

  velix::platform::WebView* view = (*platform)->find_webview(nubo::main_window_label);
  if (view == nullptr) return fail("no web view main");
  // The key first, as the message sender writes it.
  const velix::Json listen = {
      {"__VELIX_INVOKE_KEY__", (*shell)->invoke_key()},
      {"cmd", "plugin:event|listen"},
      {"callback", 1},
      {"error", 2},
      {"payload",
       {{"event", "velix://close-requested"}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", 3}}},
      {"options", nullptr},
  };
  (*shell)->on_page_message(*view, listen.dump());
  if ((*shell)->events().listener_count(view->label()) != 1) return fail("the close-request listener was refused");
  std::printf("window probe: listening for velix://close-requested on window main\n");
  std::fflush(stdout);
  return (*platform)->run();
}
