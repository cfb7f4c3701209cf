// The abstract platform the core runs on: event loop, windows, web views and desktop services.
// The GTK edition (platform/gtk) implements it on Linux, a fake (platform/fake) in unit tests; no GUI
// toolkit type appears here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/window_icon.hpp"
#include "support/payload.hpp"

namespace velix::platform {

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};
struct LogicalSize {
  double width = 0, height = 0;
};

/// A display as the window system reports it; every figure in physical pixels.
struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1;
};

/// One folder's items to show selected in a file-manager window of that folder, as plain absolute paths.
struct FolderItems {
  std::string folder;
  std::vector<std::string> items;

  friend bool operator==(const FolderItems&, const FolderItems&) = default;
};

/// How a notification sounds.
enum class NotificationSound : std::uint8_t {
  silent,
  system_default,
  named,  ///< the sound-theme sound in Notification::sound_name
};

/// How a desktop shows notifications: from their parts, or from one XML document (Notification::document) shown
/// under the identity of where the program runs.
enum class NotificationForm : std::uint8_t { parts, document };

/// A notification as the core prepared it for the desktop's form.
struct Notification {
  /// The program as people know it.
  std::string app_name;
  /// The program's identity on the desktop: its desktop entry (parts), or the identity a document is shown under.
  std::string app_id;
  std::string title;
  /// Ready to show: escaped where the display reads markup.
  std::string body;
  /// An icon-theme name, or empty.
  std::string icon;
  NotificationSound sound = NotificationSound::silent;
  /// A sound-theme name (the Sound Naming Specification's) for a named sound.
  std::string sound_name;
  /// The document form: the whole notification as the display's XML; empty for the parts form.
  std::string document;

  friend bool operator==(const Notification&, const Notification&) = default;
};

struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

/// A request the engine made to one of our URL schemes, as plain data.
struct SchemeRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
  /// The body was longer than the web view's `max_ipc_body`; `body` is empty and nothing more was read.
  bool body_too_large = false;
  /// The body could not be read: the reader's message (`body` is then empty).
  std::optional<std::string> body_error{};
};

/// The body of a scheme answer: bytes of its own, or bytes their owner shares (handed to the engine without a copy).
class ResponseBody {
 public:
  ResponseBody() = default;
  ResponseBody(Bytes bytes) : owned_(std::move(bytes)) {}  // NOLINT(google-explicit-constructor): a body is bytes
  explicit ResponseBody(SharedBytes shared) : shared_(std::move(shared)) {}

  ResponseBody& operator=(Bytes bytes) {
    owned_ = std::move(bytes);
    shared_.reset();
    return *this;
  }
  template <class Iterator>
  void assign(Iterator first, Iterator last) {
    owned_.assign(first, last);
    shared_.reset();
  }

  [[nodiscard]] std::span<const std::uint8_t> view() const {
    return shared_ ? std::span<const std::uint8_t>(*shared_) : std::span<const std::uint8_t>(owned_);
  }
  [[nodiscard]] const std::uint8_t* data() const { return view().data(); }
  [[nodiscard]] std::size_t size() const { return view().size(); }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] auto begin() const { return view().begin(); }
  [[nodiscard]] auto end() const { return view().end(); }
  [[nodiscard]] std::uint8_t operator[](std::size_t i) const { return view()[i]; }
  /// The same bytes, whoever holds them.
  friend bool operator==(const ResponseBody& body, const Bytes& bytes) {
    return std::ranges::equal(body.view(), bytes);
  }

  /// The bytes as one shared value, for an engine that reads them after the answer is sent: bytes of its own move
  /// into it, shared bytes stay where they are. The body is empty afterwards.
  [[nodiscard]] SharedBytes share() && {
    if (shared_) return std::move(shared_);
    return std::make_shared<const Bytes>(std::move(owned_));
  }

 private:
  Bytes owned_;
  SharedBytes shared_;
};

/// Our answer to a scheme request.
struct SchemeResponse {
  int status = 200;
  HttpHeaders headers;
  ResponseBody body;
};

/// Finishes one scheme request. Call it exactly once, on the UI thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

/// The refusal of a scheme request whose web view is gone or not one of ours, whichever side notices.
inline constexpr char no_webview_text[] = "failed to acquire webview reference";

/// The page URL of a document with an opaque origin, as the web's own serialisation writes that origin: no URL
/// parses from it, so no origin class but remote-with-nothing-admitted fits it.
inline constexpr char opaque_document_url[] = "null";

/// Raw RGBA pixels (straight alpha, rows top to bottom) that live as long as the program.
using IconPixels = velix::IconPixels;

/// Everything the platform needs to create one window with its web view.
struct WindowSpec {
  std::string label{};
  std::string title{};
  /// The native window class (Windows); other window systems ignore it.
  std::string class_name{};
  LogicalSize inner_size{};
  std::optional<LogicalSize> min_inner_size{};
  std::optional<LogicalSize> max_inner_size{};
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool fullscreen = false;
  bool center = false;
  IconPixels icon{};
};

struct WebViewSpec {
  std::string label{};
  std::string start_url{};
  /// Scripts run at the start of every top-level document, before the page's own, in this order.
  std::vector<std::string> document_start_scripts{};
  /// Scripts run at the start of every top-level document in the bridge's own script world, before the page's
  /// scripts: a world that page scripts and child frames never reach. The native message channel exists only
  /// there, as `window.__VELIX_NATIVE_POST__(text)`; the page's `window.ipc.postMessage` relays its text to it.
  std::vector<std::string> bridge_world_scripts{};
  /// Where the browsing profile lives (cookies, storage, cache); created before the web view.
  std::optional<std::filesystem::path> data_directory{};
  bool file_drop_events = true;
  bool devtools = false;
  bool zoom_hotkeys = false;
  bool autoplay_without_gesture = true;
  bool autofill = true;
  /// Prepared to be driven by WebDriver (VELIX_WEBVIEW_AUTOMATION=true).
  bool automation = false;
  /// ipc-scheme request bodies above this many bytes are not read (the request arrives with body_too_large).
  std::size_t max_ipc_body = 0;
  /// What the page's console shows for a `window.ipc.postMessage` text longer than max_ipc_body characters (so
  /// longer in bytes too), which the page then refuses itself: converting such a text on the host would hold the
  /// window. Empty: every text goes to the host.
  std::string ipc_body_too_large_text{};
  /// The custom schemes the engine must route to the host: the app scheme first, then the ipc scheme.
  std::vector<std::string> schemes{};
  /// Addresses of the app's own pages (the start page, the app scheme's base): only a top-level document of one of
  /// their origins, or a same-origin frame of it, saves downloads.
  std::vector<std::string> own_pages{};
};

/// What happened to a window, as the core's event service needs it.
namespace window_event {
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
struct Focused {
  bool focused;
};
struct ScaleChanged {
  double scale_factor;
  PhysicalSize size;
};
struct ThemeChanged {
  bool dark;
};
struct Destroyed {};
struct DragEnter {
  std::vector<std::string> paths;
  PhysicalPosition position;
};
struct DragOver {
  PhysicalPosition position;
};
struct DragDrop {
  std::vector<std::string> paths;
  PhysicalPosition position;
};
struct DragLeave {};
}  // namespace window_event
using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::Focused, window_event::ScaleChanged,
                 window_event::ThemeChanged, window_event::Destroyed, window_event::DragEnter, window_event::DragOver,
                 window_event::DragDrop, window_event::DragLeave>;

/// A point in logical (device-independent) pixels.
struct LogicalPosition {
  double x = 0, y = 0;
};

// Native menus. The core owns the menu model and hands the platform plain descriptions: a tree of entries named
// by the core's item ids, a submenu's items again when they change, and per-item state updates in between.

/// Modifier bits of a menu accelerator.
namespace menu_modifier {
inline constexpr std::uint8_t ctrl = 1, shift = 2, alt = 4, super = 8;
}

/// A key combination that picks a menu item: modifier bits and one key by the core's canonical name ("A".."Z",
/// "0".."9", "F1".."F24", "Enter", "Tab", "Space", "Backspace", "Delete", "Escape", "Insert", "Home", "End",
/// "PageUp", "PageDown", "Up", "Down", "Left", "Right", or one of the characters + - = , . / ; ' [ ] \ `).
struct MenuAccelerator {
  std::uint8_t modifiers = 0;
  std::string key;
  friend bool operator==(const MenuAccelerator&, const MenuAccelerator&) = default;
};

/// Pixels of a menu icon: straight-alpha RGBA, rows top to bottom, rgba.size() == width * height * 4.
struct MenuImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

/// A menu item's icon: pixels, or a native icon by its page-facing name ("Folder", "Add", …) that the platform
/// maps to one of its own or leaves out.
struct MenuIcon {
  std::shared_ptr<const MenuImage> image;
  std::string native;
};

/// What a predefined item does by itself when picked.
enum class MenuAction : std::uint8_t {
  none,
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  hide_others,
  show_all,
  close_window,
  quit,
  about,
  services,
  bring_all_to_front,
};

/// Whether a predefined item belongs to macOS's application menu (other applications, the Services menu, the
/// window order across the app); the editions draw none of them.
[[nodiscard]] constexpr bool macos_only(MenuAction action) noexcept {
  return action == MenuAction::hide_others || action == MenuAction::show_all || action == MenuAction::services ||
         action == MenuAction::bring_all_to_front;
}

/// The About item's facts; every field may be missing.
struct AboutMetadata {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website, website_label,
      credits;
  std::vector<std::string> authors;
  std::shared_ptr<const MenuImage> icon;
};

/// The parts of a menu item that may change while it is shown.
struct MenuItemState {
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<MenuAccelerator> accelerator;
  std::optional<MenuIcon> icon;
};

enum class MenuEntryKind : std::uint8_t { item, check, submenu, predefined };

/// One item of a native menu. The core bounds the nesting, so walking `children` recursively is safe.
struct MenuEntry {
  /// The core's id of the item; activations and updates name it. One item may appear in several places.
  std::uint32_t id = 0;
  MenuEntryKind kind = MenuEntryKind::item;
  MenuItemState state;
  /// For predefined items.
  MenuAction action = MenuAction::none;
  std::shared_ptr<const AboutMetadata> about;
  std::vector<MenuEntry> children;
};

/// Told on the UI thread which item the user picked (its MenuEntry::id), once per pick; not called for
/// predefined items, which do their job themselves. Check items have already flipped, in every place they are
/// shown.
using MenuActivation = std::function<void(std::uint32_t id)>;

class WebView;

/// A native top-level window. Used on the UI thread only.
class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  [[nodiscard]] virtual double scale_factor() const = 0;
  [[nodiscard]] virtual PhysicalSize inner_size() const = 0;
  [[nodiscard]] virtual PhysicalSize outer_size() const = 0;
  [[nodiscard]] virtual PhysicalPosition inner_position() const = 0;
  [[nodiscard]] virtual PhysicalPosition outer_position() const = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  [[nodiscard]] virtual bool is_focused() const = 0;
  [[nodiscard]] virtual bool is_maximized() const = 0;
  [[nodiscard]] virtual bool is_minimized() const = 0;
  [[nodiscard]] virtual bool is_fullscreen() const = 0;
  [[nodiscard]] virtual bool is_visible() const = 0;
  [[nodiscard]] virtual bool is_resizable() const = 0;
  [[nodiscard]] virtual bool is_decorated() const = 0;
  [[nodiscard]] virtual bool is_dark_theme() const = 0;
  [[nodiscard]] virtual bool is_maximizable() const = 0;
  [[nodiscard]] virtual bool is_minimizable() const = 0;
  [[nodiscard]] virtual bool is_closable() const = 0;
  [[nodiscard]] virtual bool is_enabled() const = 0;
  [[nodiscard]] virtual bool is_always_on_top() const = 0;
  /// The monitor that holds (most of) the window, or nullopt.
  [[nodiscard]] virtual std::optional<MonitorInfo> current_monitor() const = 0;
  virtual void toggle_maximize() = 0;
  virtual void start_dragging() = 0;
  /// Destroys the window without asking the page.
  virtual void destroy() = 0;
};

/// An embedded web view. Used on the UI thread only.
class WebView {
 public:
  virtual ~WebView() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  [[nodiscard]] virtual Window& window() = 0;
  /// URL of the committed top-level document: recorded when a load commits and on same-document URL changes,
  /// never the address of a load that has only started. `opaque_document_url` where the engine says the document
  /// has an opaque origin (its error page, about:blank, data:, a sandboxed document): its calls get no grants.
  [[nodiscard]] virtual std::string url() const = 0;
  /// Counts committed top-level documents: changes whenever a new document replaces the old one.
  [[nodiscard]] virtual std::uint64_t document_id() const = 0;
  /// Runs script in the current top-level document; the result is ignored.
  virtual void evaluate_script(std::string script) = 0;
  /// The web view's place inside its window's client area, and its size.
  [[nodiscard]] virtual PhysicalPosition position() const = 0;
  [[nodiscard]] virtual PhysicalSize size() const = 0;
};

/// What the core asks of the desktop (default apps, folders, notifications). Calls may block; the core
/// makes them from its task pool, never from the UI thread.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  /// The user's folder for per-user application data (XDG data home on Linux, local app data on Windows).
  [[nodiscard]] virtual std::optional<std::filesystem::path> user_data_dir() const = 0;
  /// The user's language as a BCP 47 tag, such as "en-GB".
  [[nodiscard]] virtual std::string user_language() const = 0;

  // Small wrappers of the operating system that the core's path rules read (a test replaces them).
  /// An environment variable, or nullopt when unset.
  [[nodiscard]] virtual std::optional<std::string> environment(std::string_view name) const = 0;
  /// The user's home folder.
  [[nodiscard]] virtual std::string home_dir() const = 0;
  /// The folder that holds the running executable; the error is the system's message.
  [[nodiscard]] virtual std::expected<std::string, std::string> executable_dir() const = 0;
  /// The user's temporary folder as the system reports it.
  [[nodiscard]] virtual std::string temp_dir() const = 0;
  /// The process's current folder; the error is the system's message.
  [[nodiscard]] virtual std::expected<std::string, std::string> current_dir() const = 0;
  /// A small text file's content, or nullopt when it cannot be read.
  [[nodiscard]] virtual std::optional<std::string> read_text_file(const std::filesystem::path& path) const = 0;
  /// Whether a path names something that exists, and whether it is a folder.
  [[nodiscard]] virtual bool path_exists(const std::filesystem::path& path) const = 0;
  [[nodiscard]] virtual bool is_folder(const std::filesystem::path& path) const = 0;

  // Opening things on the desktop. Each may block for a bounded time; the error is the system's message.
  /// Opens a URI (an address, or a file:// URI) with the user's default handler for it.
  [[nodiscard]] virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
  /// Starts `program` (found on PATH unless it is a path) with `arguments`, without a shell.
  [[nodiscard]] virtual std::expected<void, std::string> launch(const std::string& program,
                                                                const std::vector<std::string>& arguments) = 0;
  /// Shows a folder, by absolute path, in a file-manager window; fails when no file manager shows it.
  [[nodiscard]] virtual std::expected<void, std::string> show_folder(const std::string& folder) = 0;
  /// Shows one folder's items selected in a file-manager window of that folder; fails when no file manager
  /// shows them.
  [[nodiscard]] virtual std::expected<void, std::string> show_items(const FolderItems& items) = 0;

  // Notifications. The core asks which form the desktop takes, prepares the notification in it, and hands it over.
  /// The form this desktop shows notifications in; answered at once, without asking any server.
  [[nodiscard]] virtual NotificationForm notification_form() const = 0;
  /// Whether the notification display reads a body as markup; the error when there is no display to ask.
  [[nodiscard]] virtual std::expected<bool, std::string> notification_body_markup() = 0;
  /// The major version of the running system, which picks a document's layout; 0 when unknown.
  [[nodiscard]] virtual std::uint32_t system_major_version() const = 0;
  /// Shows a notification prepared in this desktop's form.
  [[nodiscard]] virtual std::expected<void, std::string> show_notification(const Notification& notification) = 0;
};

/// The engine's direct answer to one page message.
using PageReply = std::function<void(std::string json_text)>;

/// The core's side of the platform: the platform calls these on the UI thread.
class Core {
 public:
  virtual ~Core() = default;
  /// Judges a request to the "ipc" scheme by its method and headers, before its body is touched: the answer to
  /// give at once (a preflight, a refusal), or nullopt when the body is to be read and the request passed on.
  [[nodiscard]] virtual std::optional<SchemeResponse> screen_ipc_request(WebView& webview,
                                                                         const SchemeRequest& head) = 0;
  /// A request to the "ipc" scheme with its body; answer through `respond`, now or later.
  virtual void on_ipc_request(WebView& webview, SchemeRequest request, SchemeResponder respond) = 0;
  /// A request to the "velix" app scheme, in the form "velix://localhost/<path>".
  virtual SchemeResponse on_app_request(WebView& webview, const SchemeRequest& request) = 0;
  /// A message the page sent with `window.ipc.postMessage`.
  virtual void on_page_message(WebView& webview, std::string_view message) = 0;
  /// A message the engine lets the host answer directly: `reply` takes the answer as JSON text, at most once and
  /// on the UI thread (dropping it leaves the message unanswered). Hosts without direct answers take the message
  /// as on_page_message does.
  virtual void on_page_message(WebView& webview, std::string_view message, PageReply reply) {
    (void)reply;
    on_page_message(webview, message);
  }
  /// A new top-level document replaced the old one (navigation or reload): its listeners are gone.
  virtual void on_document_replaced(WebView& webview) = 0;
  /// The top-level document navigated to `url`, an address of another application (mailto:, tel:, …), and the
  /// edition cancelled the navigation: the document that navigated hands it on as its link meant for a new window
  /// would.
  virtual void on_external_navigation(WebView& webview, std::string url) = 0;
  /// The user asked to close the window. Return true to let it close.
  [[nodiscard]] virtual bool on_close_requested(Window& window) = 0;
  virtual void on_window_event(Window& window, const WindowEvent& event) = 0;
};

/// The platform itself: one per process, created on the first thread, which then runs its loop.
class Platform {
 public:
  virtual ~Platform() = default;
  /// Queues `task` to run on the UI thread. Safe to call from any thread, also after the loop ended
  /// (the task is then dropped).
  virtual void post(std::function<void()> task) = 0;
  /// Creates a window and its web view; the web view starts loading at once.
  [[nodiscard]] virtual std::expected<void, std::string> create_window(const WindowSpec& window,
                                                                       const WebViewSpec& webview, Core& core) = 0;
  [[nodiscard]] virtual WebView* find_webview(std::string_view label) = 0;
  [[nodiscard]] virtual Window* find_window(std::string_view label) = 0;
  /// The labels of every window, in creation order.
  [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
  /// The labels of every web view with the label of its window, in creation order.
  [[nodiscard]] virtual std::vector<std::pair<std::string, std::string>> webview_labels() const = 0;
  /// Every monitor, the primary one, the one that holds a physical point (nullopt when none does), and the
  /// mouse cursor's physical position on the desktop.
  [[nodiscard]] virtual std::vector<MonitorInfo> monitors() const = 0;
  [[nodiscard]] virtual std::optional<MonitorInfo> primary_monitor() const = 0;
  [[nodiscard]] virtual std::optional<MonitorInfo> monitor_from_point(double x, double y) const = 0;
  [[nodiscard]] virtual PhysicalPosition cursor_position() const = 0;
  [[nodiscard]] virtual DesktopServices& desktop() = 0;
  /// Shows `menus` (each a submenu entry) as the menu bar of `window`, replacing the bar it had (an edition may
  /// keep the widgets of what did not change); nullopt takes the bar away. An unknown window is ignored.
  virtual void set_menu_bar(std::string_view window, std::optional<std::vector<MenuEntry>> menus,
                            MenuActivation on_activate) = 0;
  /// Gives every shown widget of item `id` (in menu bars and an open context menu) this state.
  virtual void update_menu_item(std::uint32_t id, const MenuItemState& state) = 0;
  /// Gives every place of submenu entry `id` in `window`'s menu bar these items, the rest of the bar left as it
  /// is. False when the platform cannot (or shows no bar there): the core then sets the whole bar again.
  virtual bool replace_menu_children(std::string_view window, std::uint32_t id,
                                     const std::vector<MenuEntry>& children) {
    (void)window, (void)id, (void)children;
    return false;
  }
  /// Shows `entries` as a context menu over `window` at `at` (logical pixels from the top-left of its web view,
  /// as the page's clientX / clientY) or at the mouse pointer when nullopt; returns at once. An unknown window is
  /// ignored.
  virtual void popup_menu(std::string_view window, std::vector<MenuEntry> entries, std::optional<LogicalPosition> at,
                          MenuActivation on_activate) = 0;
  /// Runs the event loop until the last window is closed; returns the exit status.
  virtual int run() = 0;
};

}  // namespace velix::platform
