// The Win32 platform: event loop, posted tasks, the window list, monitors and the cursor.
#include "platform/win32/win32_platform.hpp"

#include <objbase.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <utility>

#include "platform/win32/dpi.hpp"
#include "platform/win32/text.hpp"
#include "support/os_error.hpp"

namespace velix::platform::win32 {

namespace {

// Runs the UI thread's message loop and keeps the windows that live on it. Work from other code
// enters through post, which queues a task under a mutex and wakes a message-only window; its
// procedure then drains the queue on the loop's thread. Windows are held from create_window until
// their native window is destroyed, then parked in a second list, and the loop is told to quit
// once no window is left. Lookups by label skip windows that are no longer alive. The process must
// be made DPI aware and COM initialised before the first window is created, and teardown runs in
// reverse.
constexpr wchar_t task_window_class[] = L"Velix Task Window";
// The private message that says "tasks are queued".
constexpr UINT run_tasks_message = WM_APP + 1;

}  // namespace

// Gives none for a null handle or one the system no longer knows, so callers can pass on a
// MONITOR_DEFAULTTONULL result unchecked.
std::optional<MonitorInfo> monitor_info(HMONITOR monitor) {
  if (monitor == nullptr) return std::nullopt;
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the extended record; the device name is filled in
  // only for that one.
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = default_dpi, dpi_y = default_dpi;
  // Windows reports the same effective DPI for both axes, so only dpi_x is reset on failure and
  // used below.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = default_dpi;
  const auto size_of = [](const RECT& r) {
    return PhysicalSize{static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
                        static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
  };
  MonitorInfo out;
  out.name = utf8(info.szDevice);
  // Virtual-screen coordinates: a monitor to the left of or above the primary one has negative
  // values here.
  out.position = {info.rcMonitor.left, info.rcMonitor.top};
  out.size = size_of(info.rcMonitor);
  out.work_area_position = {info.rcWork.left, info.rcWork.top};
  out.work_area_size = size_of(info.rcWork);
  out.scale_factor = scale_factor(dpi_x);
  return out;
}

// Private, so that a platform is made only through create, which can report a failure; it takes
// over both services.
Win32Platform::Win32Platform(std::unique_ptr<Engine> engine, std::unique_ptr<DesktopServices> desktop)
    : engine_(std::move(engine)), desktop_(std::move(desktop)) {}

std::expected<std::unique_ptr<Win32Platform>, std::string> Win32Platform::create(
    std::unique_ptr<Engine> engine, std::unique_ptr<DesktopServices> desktop) {
  // Sizes are ours to scale: the window system must not stretch the window's pixels.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    // The fallback for systems without the V2 context. A failure here does not stop the start.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  // Plain new, because make_unique cannot reach the private constructor. From here on an early
  // return runs the destructor, which copes with a missing task window and with COM not
  // initialised.
  std::unique_ptr<Win32Platform> platform(new Win32Platform(std::move(engine), std::move(desktop)));
  // The web view engine and the shell's dialogs want a single-threaded apartment on the UI thread.
  platform->com_initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW task_class{};
  task_class.cbSize = sizeof(task_class);
  task_class.lpfnWndProc = task_proc;
  task_class.hInstance = instance;
  task_class.lpszClassName = task_window_class;
  // A class left registered by an earlier platform in the same process is as good as a new one.
  if (!RegisterClassExW(&task_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the task window class: " + windows_error_text(GetLastError()));
  }
  // HWND_MESSAGE makes a window that is never shown and only receives messages. The platform
  // pointer passed last reaches task_proc in WM_NCCREATE.
  platform->task_window_ =
      CreateWindowExW(0, task_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, platform.get());
  if (platform->task_window_ == nullptr) {
    return std::unexpected("cannot create the event loop's task window: " + windows_error_text(GetLastError()));
  }
  return platform;
}

// Order matters: the queue is closed first so late posts are dropped, then windows and their views
// go, then the task window, and COM is released after them.
Win32Platform::~Win32Platform() {
  {
    std::scoped_lock lock(tasks_mutex_);
    loop_ended_ = true;
    tasks_.clear();
  }
  // dispose cuts the link to the window object before destroying, so window_destroyed is not
  // called back and windows_ does not change under this loop.
  for (auto& window : windows_) window->dispose();
  windows_.clear();
  closed_.clear();
  if (task_window_ != nullptr) DestroyWindow(task_window_);
  if (com_initialised_) CoUninitialize();
}

// Keeps the platform pointer in the window's user data. WM_NCCREATE still falls through to
// DefWindowProcW, without which the creation would fail.
LRESULT CALLBACK Win32Platform::task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == run_tasks_message) {
    if (auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->run_tasks();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// May be called from any thread. After the loop has ended the task is dropped without being run.
void Win32Platform::post(std::function<void()> task) {
  std::scoped_lock lock(tasks_mutex_);
  if (loop_ended_) return;
  // Only the push onto an empty queue sends a message: three posts before the loop gets to them
  // cost one message and run as one batch.
  const bool first = tasks_.empty();
  tasks_.push_back(std::move(task));
  // One message drains the whole queue; modal loops (menus, dialogs) dispatch it too.
  if (first) PostMessageW(task_window_, run_tasks_message, 0, 0);
}

// Swaps the queue out under the lock and runs the tasks without it, so a task may itself call
// post. Its new task lands in the emptied queue and sends a fresh message.
void Win32Platform::run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::scoped_lock lock(tasks_mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
}

// The window enters the list before the engine makes its view, so lookups and the close path
// already work while messages are handled during that wait.
std::expected<void, std::string> Win32Platform::create_window(const WindowSpec& window, const WebViewSpec& webview,
                                                              Core& core) {
  auto made = std::make_unique<Win32Window>(*this, window, core);
  if (auto created = made->create(); !created) return created;
  // The reference stays valid when the unique_ptr moves: the object itself stays put, also if
  // window_destroyed shifts it to closed_.
  Win32Window& placed = *made;
  windows_.push_back(std::move(made));
  // Shown (and focused) at once: a first start of the engine may take seconds, and the view fills it when it comes.
  placed.show();
  auto view = engine_->create_view(placed, webview, core);
  if (!view) {
    // The user closed the window while the engine was coming: nothing failed, and the loop ends as with any last
    // window.
    if (!placed.alive()) return {};
    // No window of the program stays behind a failed start; the core never heard of this one.
    placed.dispose();
    std::erase_if(windows_, [&placed](const auto& held) { return held.get() == &placed; });
    return std::unexpected(std::move(view.error()));
  }
  placed.attach(std::move(*view));
  return {};
}

Win32Window* Win32Platform::live_window(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window->alive() && window->label() == label) return window.get();
  }
  return nullptr;
}

// Matches the view's own label, not the window's. A window still waiting for its view is passed
// over.
WebView* Win32Platform::find_webview(std::string_view label) {
  for (const auto& window : windows_) {
    if (window->alive() && window->view() != nullptr && window->view()->label() == label) return window->view();
  }
  return nullptr;
}

Window* Win32Platform::find_window(std::string_view label) { return live_window(label); }

std::vector<std::string> Win32Platform::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) {
    if (window->alive()) labels.push_back(window->label());
  }
  return labels;
}

std::vector<std::pair<std::string, std::string>> Win32Platform::webview_labels() const {
  std::vector<std::pair<std::string, std::string>> labels;
  for (const auto& window : windows_) {
    if (window->alive() && window->view() != nullptr) labels.emplace_back(window->view()->label(), window->label());
  }
  return labels;
}

// Collects the handles first and reads each record afterwards; a monitor that vanishes in between
// is left out.
std::vector<MonitorInfo> Win32Platform::monitors() const {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  std::vector<MonitorInfo> out;
  for (HMONITOR handle : handles) {
    if (auto info = monitor_info(handle)) out.push_back(std::move(*info));
  }
  return out;
}

std::optional<MonitorInfo> Win32Platform::primary_monitor() const {
  // The primary monitor has its top left corner at the virtual screen's origin, so this point
  // always lies on it.
  return monitor_info(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<MonitorInfo> Win32Platform::monitor_from_point(double x, double y) const {
  const POINT point{to_physical(x, default_dpi), to_physical(y, default_dpi)};
  // A point on no monitor yields a null handle and so none, rather than the nearest monitor.
  return monitor_info(MonitorFromPoint(point, MONITOR_DEFAULTTONULL));
}

PhysicalPosition Win32Platform::cursor_position() const {
  POINT point{};
  if (!GetCursorPos(&point)) return {};
  return {point.x, point.y};
}

// Key messages go to the focused child, such as the engine's window, while the table belongs to
// the top-level window; hence the step up to the root.
HACCEL Win32Platform::accelerators_for(HWND hwnd) const {
  const HWND root = GetAncestor(hwnd, GA_ROOT);
  for (const auto& window : windows_) {
    if (window->alive() && window->hwnd() == root) return window->accelerators();
  }
  return nullptr;
}

// No value removes the bar, while an empty list still builds and attaches one. An unknown label is
// ignored.
void Win32Platform::set_menu_bar(std::string_view window, std::optional<std::vector<MenuEntry>> menus,
                                 MenuActivation on_activate) {
  Win32Window* target = live_window(window);
  if (target == nullptr) return;
  if (!menus) {
    target->set_menu_bar(nullptr);
    return;
  }
  auto built = build_menu(*menus, true);
  built->on_activate = std::move(on_activate);
  target->set_menu_bar(std::move(built));
}

// The same id may stand in the bars of several windows, so the search does not stop at the first
// hit. A popup being tracked is updated too.
void Win32Platform::update_menu_item(std::uint32_t id, const MenuItemState& state) {
  for (const auto& window : windows_) {
    if (!window->alive() || window->menu_bar() == nullptr) continue;
    if (apply_menu_state(*window->menu_bar(), id, state)) window->menu_bar_changed();
  }
  if (open_popup_ != nullptr) apply_menu_state(*open_popup_, id, state);
}

void Win32Platform::popup_menu(std::string_view window, std::vector<MenuEntry> entries,
                               std::optional<LogicalPosition> at, MenuActivation on_activate) {
  // An early check only; the task looks the label up again, since the window may close before it
  // runs.
  if (live_window(window) == nullptr) return;
  // Tracking a menu is modal: it runs from the loop, so the caller returns at once.
  post([this, label = std::string(window), entries = std::move(entries), at,
        on_activate = std::move(on_activate)]() mutable {
    Win32Window* target = live_window(label);
    if (target == nullptr) return;
    auto menu = build_menu(entries, false);
    menu->on_activate = std::move(on_activate);
    POINT point{};
    if (at) {
      const PhysicalPosition client = to_physical(*at, target->dpi());
      point = {client.x, client.y};
      ClientToScreen(target->hwnd(), &point);
    } else {
      GetCursorPos(&point);
    }
    // Without this, a popup does not close when the user clicks outside it.
    SetForegroundWindow(target->hwnd());
    open_popup_ = menu.get();
    // TPM_RETURNCMD returns the chosen id instead of sending WM_COMMAND, which would be looked up
    // in the menu bar. Zero means the menu was dismissed.
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu->handle, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, target->hwnd(), nullptr));
    open_popup_ = nullptr;
    // The window may have gone while the menu was open.
    if (command != 0 && live_window(label) == target) target->run_menu_command(*menu, command);
  });
}

int Win32Platform::run() {
  MSG message{};
  int status = 0;
  while (true) {
    // Yields 0 for WM_QUIT, whose wParam is the exit status (0 from window_destroyed), and -1 for
    // an error, which ends the loop with status 1.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      status = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) {
      status = 1;
      break;
    }
    // A key that matched has already been sent to the window as WM_COMMAND; dispatching it as well
    // would also type it into the page.
    if (HACCEL table = accelerators_for(message.hwnd);
        table != nullptr && TranslateAcceleratorW(GetAncestor(message.hwnd, GA_ROOT), table, &message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Whatever is still queued is discarded, and post accepts nothing more.
  std::scoped_lock lock(tasks_mutex_);
  loop_ended_ = true;
  tasks_.clear();
  return status;
}

// Called from the window's WM_DESTROY handler. It moves the window to closed_ and posts the quit
// message when the list becomes empty.
void Win32Platform::window_destroyed(Win32Window& window) {
  const auto found = std::ranges::find_if(windows_, [&window](const auto& held) { return held.get() == &window; });
  if (found != windows_.end()) {
    // Its own message handler is still on the stack: the object lives on until the platform goes.
    closed_.push_back(std::move(*found));
    windows_.erase(found);
  }
  if (windows_.empty()) PostQuitMessage(0);
}

void Win32Platform::quit() {
  // The same request as each window's close button: a page may keep unsaved work, and a second request
  // overrides it.
  for (const auto& window : windows_)
    if (window->alive()) PostMessageW(window->hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace velix::platform::win32
