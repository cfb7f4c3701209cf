// A Win32 top-level window: creation at the DPI where it opens, size limits, window events, the close request,
// the icon from raw pixels and the queries the window service answers.
#include "platform/win32/window.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/dpi.hpp"
#include "platform/win32/instance.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/win32_platform.hpp"
#include "support/os_error.hpp"

namespace velix::platform::win32 {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE: a dark title bar for a dark theme (Windows 10 20H1 and later).
constexpr DWORD immersive_dark_mode = 20;

// The icon from straight-alpha RGBA rows: a 32-bit top-down colour bitmap (BGRA) and an empty mask.
HICON icon_from_pixels(const IconPixels& pixels) {
  // A 32 by 32 icon must bring exactly 4096 bytes. The cast comes before the multiplication so
  // that large sizes do not wrap in 32 bits, and a wrong length could make the copy below run past
  // a buffer.
  if (pixels.width == 0 || pixels.height == 0 ||
      pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(pixels.width);
  // A negative height makes the bitmap top-down, matching the row order of the source; a positive
  // one would turn the icon upside down.
  header.bV5Height = -static_cast<LONG>(pixels.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // The masks describe a little-endian 32-bit pixel, so in memory the bytes run blue, green, red,
  // alpha.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour =
      CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // Swaps red and blue: the RGBA bytes 255, 128, 0, 64 become 0, 128, 255, 64. Rows of 32-bit
  // pixels need no padding, so one flat loop covers the image.
  for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
    out[i] = pixels.rgba[i + 2];
    out[i + 1] = pixels.rgba[i + 1];
    out[i + 2] = pixels.rgba[i];
    out[i + 3] = pixels.rgba[i + 3];
  }
  // CreateIconIndirect demands a mask bitmap even when the colour bitmap has alpha.
  HBITMAP mask = CreateBitmap(static_cast<int>(pixels.width), static_cast<int>(pixels.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON icon = CreateIconIndirect(&info);
  // The icon holds copies of both bitmaps, so they are freed here whether or not it was made. The
  // caller owns the icon.
  DeleteObject(colour);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

PhysicalSize size_of(const RECT& rect) {
  return {static_cast<std::uint32_t>(std::max<LONG>(0, rect.right - rect.left)),
          static_cast<std::uint32_t>(std::max<LONG>(0, rect.bottom - rect.top))};
}

}  // namespace

bool system_prefers_dark() {
  // Starts as light, so a missing or unreadable registry value counts as a light theme.
  DWORD light = 1;
  DWORD size = sizeof(light);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

// RegisterWindowMessageW gives the same number for the same name in every process of the session,
// which is how another process can address this window.
Win32Window::Win32Window(Win32Platform& platform, WindowSpec spec, Core& core)
    : platform_(platform),
      spec_(std::move(spec)),
      core_(core),
      bring_forward_message_(RegisterWindowMessageW(bring_forward_message_name)) {}

// The view goes while its host window may still exist, then the native window. dispose does
// nothing if that is already gone; the accelerator table and the icon are not freed by Windows and
// are released last.
Win32Window::~Win32Window() {
  view_.reset();
  dispose();
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

// Derives the creation style from the spec. A decorated window that is not resizable loses both
// the sizing border and the maximize box, even if it is marked maximizable. An undecorated one has
// no boxes at all.
DWORD Win32Window::style() const {
  // Keeps the window's own painting out of the area of its child, the web view.
  DWORD style = WS_CLIPCHILDREN;
  if (spec_.decorations) {
    style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (spec_.resizable) style |= WS_THICKFRAME;
    if (spec_.maximizable && spec_.resizable) style |= WS_MAXIMIZEBOX;
    if (spec_.minimizable) style |= WS_MINIMIZEBOX;
  } else {
    style |= WS_POPUP;
    if (spec_.resizable) style |= WS_THICKFRAME;
  }
  return style;
}

// Gives the window a taskbar button even when it is an undecorated popup.
DWORD Win32Window::ex_style() const { return WS_EX_APPWINDOW; }

// Falls back to the default DPI before creation and after destruction, so callers can scale
// without checking.
std::uint32_t Win32Window::dpi() const {
  const UINT dpi = hwnd_ != nullptr ? GetDpiForWindow(hwnd_) : 0;
  return dpi == 0 ? default_dpi : dpi;
}

// Makes the native window but leaves it hidden; show brings it up. On an error return the object
// has no native window.
std::expected<void, std::string> Win32Window::create() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring class_name = wide(spec_.class_name.empty() ? "Velix Window" : spec_.class_name);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Windows takes a system colour index plus one in place of a brush handle.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = class_name.c_str();
  // Each window registers its class again, so the second one with the same class name meets the
  // "already exists" error, which is fine.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the window class: " + windows_error_text(GetLastError()));
  }
  // Created hidden at the system DPI and Windows' default place, then sized for the DPI of the monitor it
  // landed on: logical sizes mean the same on every monitor.
  const UINT system_dpi = GetDpiForSystem();
  // The spec gives the client size, while CreateWindowExW wants the outer one. The adjusted
  // rectangle grows on all sides: a client of 800 by 600 might become -8, -31, 808, 608, which is
  // 816 by 639.
  RECT frame{0, 0, to_physical(spec_.inner_size.width, system_dpi), to_physical(spec_.inner_size.height, system_dpi)};
  AdjustWindowRectExForDpi(&frame, style(), FALSE, ex_style(), system_dpi);
  // Passing this lets window_proc tie the object to the window while the call is still running, so
  // messages sent during creation are handled.
  hwnd_ =
      CreateWindowExW(ex_style(), class_name.c_str(), wide(spec_.title).c_str(), style(), CW_USEDEFAULT, CW_USEDEFAULT,
                      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) return std::unexpected("cannot create the window: " + windows_error_text(GetLastError()));
  const UINT window_dpi = dpi();
  if (window_dpi != system_dpi) {
    RECT scaled{0, 0, to_physical(spec_.inner_size.width, window_dpi),
                to_physical(spec_.inner_size.height, window_dpi)};
    AdjustWindowRectExForDpi(&scaled, style(), FALSE, ex_style(), window_dpi);
    SetWindowPos(hwnd_, nullptr, 0, 0, scaled.right - scaled.left, scaled.bottom - scaled.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!spec_.closable) EnableMenuItem(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  icon_ = icon_from_pixels(spec_.icon);
  if (icon_ != nullptr) {
    // The window does not take ownership of the icon; icon_ keeps the handle valid until the
    // destructor.
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  }
  // Remembered so that a later settings message can tell a real theme change from a repeat.
  dark_ = system_prefers_dark();
  apply_theme();
  return {};
}

// Does nothing for a window meant to start hidden. Maximized takes precedence over the focus
// choice in the show command.
void Win32Window::show() {
  if (hwnd_ == nullptr || !spec_.visible) return;
  ShowWindow(hwnd_, spec_.maximized ? SW_SHOWMAXIMIZED : (spec_.focused ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE));
  // Entered after ShowWindow, so the placement saved for leaving full screen is that of the window
  // as shown.
  if (spec_.fullscreen) toggle_fullscreen();
  if (spec_.focused) SetForegroundWindow(hwnd_);
  // Paints at once instead of waiting for the loop, which may be some time away while the engine
  // starts.
  UpdateWindow(hwnd_);
}

// Takes the finished view, fits it to the current client area and hands it the keyboard focus if
// the window got that before there was a view to pass it to.
void Win32Window::attach(std::unique_ptr<Win32WebView> view) {
  view_ = std::move(view);
  if (!view_) return;
  view_->fit();
  if (hwnd_ != nullptr && GetFocus() == hwnd_) view_->focus();
}

// Looks a key press reported by the engine up in the records of the current menu bar. True means
// the command was posted and the press is used up; false leaves the key to the page.
bool Win32Window::press_accelerator(std::uint16_t key, std::uint8_t virt) {
  const auto command = accelerator_command(accelerator_records_, key, virt);
  if (!command || hwnd_ == nullptr) return false;
  // Posted, as the engine waits on this press: the command runs from the loop, as a table's accelerator does.
  return PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(*command, 1), 0) != FALSE;
}

// Restores before asking for the foreground, since a minimized window would otherwise stay an
// icon. The page gets the focus last.
void Win32Window::bring_forward() {
  if (hwnd_ == nullptr) return;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  if (view_) view_->focus();
}

void Win32Window::apply_theme() {
  const BOOL dark = dark_ ? TRUE : FALSE;
  // Best effort: older systems have no dark title bar and say so.
  DwmSetWindowAttribute(hwnd_, immersive_dark_mode, &dark, sizeof(dark));
}

void Win32Window::emit(const WindowEvent& event) { core_.on_window_event(*this, event); }

// Routes messages to the object stored in the window's user data. Once dispose has cleared that,
// messages get default handling and no longer touch the object.
LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    // Set here because CreateWindowExW has not returned yet, and handle needs the handle for
    // messages that arrive before it does.
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // WM_GETMINMAXINFO arrives before WM_NCCREATE: no window object yet.
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

// Uses destroy rather than dispose, so WM_DESTROY still reaches handle and both the core and the
// platform learn of the end.
void Win32Window::on_close_request() {
  // The page may keep the window open; the core decides, and says whether it closes.
  if (core_.on_close_requested(*this)) destroy();
}

// Messages answered in full return 0; a break leads on to the default handling below. Where the
// view must follow a change, it does so before the event goes out.
LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT window_dpi = dpi();
      // Adjusting an empty rectangle yields the frame alone: -8, -31, 8, 8 becomes insets of 8,
      // 31, 8 and 8. The live style and menu are used, as they can differ from those at creation.
      RECT empty{0, 0, 0, 0};
      AdjustWindowRectExForDpi(&empty, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
                               GetMenu(hwnd_) != nullptr, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)),
                               window_dpi);
      const FrameInsets frame{-empty.left, -empty.top, empty.right, empty.bottom};
      // The limits are given for the client area but Windows tracks the outer size. They are off
      // in full screen, where the window must match the monitor even beyond its maximum.
      if (spec_.min_inner_size && !fullscreen_) {
        const PhysicalSize outer = win32::outer_size(to_physical(*spec_.min_inner_size, window_dpi), frame);
        info->ptMinTrackSize = {static_cast<LONG>(outer.width), static_cast<LONG>(outer.height)};
      }
      if (spec_.max_inner_size && !fullscreen_) {
        const PhysicalSize outer = win32::outer_size(to_physical(*spec_.max_inner_size, window_dpi), frame);
        info->ptMaxTrackSize = {static_cast<LONG>(outer.width), static_cast<LONG>(outer.height)};
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Windows suggests a rectangle for the new DPI. Applying it sends WM_SIZE within this call,
      // so a size change is reported before the scale change.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      if (view_) view_->fit();
      emit(window_event::ScaleChanged{win32::scale_factor(LOWORD(wparam)), inner_size()});
      return 0;
    }
    case WM_SIZE:
      if (view_) view_->fit();
      emit(window_event::Resized{inner_size()});
      return 0;
    case WM_MOVE:
      if (view_) view_->window_moved();
      emit(window_event::Moved{outer_position()});
      return 0;
    case WM_ACTIVATE:
      emit(window_event::Focused{LOWORD(wparam) != WA_INACTIVE});
      // Activated and not minimized: keyboard focus goes back into the page, where the user left it, instead of
      // to this window (the engine takes it by itself only from a click or Tab).
      if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0 && view_) {
        view_->focus();
        return 0;
      }
      break;
    case WM_SETFOCUS:
      // Focus that lands on the frame window is passed on to the page; without a view the window
      // keeps it.
      if (view_) {
        view_->focus();
        return 0;
      }
      break;
    case WM_SETTINGCHANGE:
      // This message announces many kinds of setting and the text names which. It can come several
      // times for one switch, so the event is sent only when the value differs.
      if (lparam != 0 && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
        if (const bool dark = system_prefers_dark(); dark != dark_) {
          dark_ = dark;
          apply_theme();
          emit(window_event::ThemeChanged{dark_});
        }
      }
      break;
    case WM_COMMAND:
      // Menu items (high word 0) and accelerators (1) of the menu bar; controls send their own handle.
      if (lparam == 0 && HIWORD(wparam) <= 1 && menu_bar_) {
        run_menu_command(*menu_bar_, LOWORD(wparam));
        return 0;
      }
      break;
    case WM_CLOSE:
      on_close_request();
      return 0;
    case WM_DESTROY: {
      // Sent while the handle is still valid, so a listener can query the window. After that the
      // platform moves it off its list.
      emit(window_event::Destroyed{});
      // The menu bar dies with the window.
      if (menu_bar_) menu_bar_->owns_handle = false;
      platform_.window_destroyed(*this);
      return 0;
    }
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      break;
    default:
      break;
  }
  // Tested outside the switch because the number is only known at run time. The zero check matters
  // if registration failed: 0 is WM_NULL, which must not bring the window forward.
  if (message == bring_forward_message_ && message != 0) {
    bring_forward();
    return 0;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

double Win32Window::scale_factor() const { return win32::scale_factor(dpi()); }

// Like the other queries here, answers with zeros once the native window is gone instead of
// failing.
PhysicalSize Win32Window::inner_size() const {
  RECT client{};
  if (hwnd_ == nullptr || !GetClientRect(hwnd_, &client)) return {};
  return size_of(client);
}

PhysicalSize Win32Window::outer_size() const {
  RECT frame{};
  if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &frame)) return {};
  return size_of(frame);
}

// The client area's corner in screen coordinates, below the frame, title bar and any menu;
// outer_position gives the corner of the frame.
PhysicalPosition Win32Window::inner_position() const {
  POINT origin{0, 0};
  if (hwnd_ != nullptr) ClientToScreen(hwnd_, &origin);
  return {origin.x, origin.y};
}

PhysicalPosition Win32Window::outer_position() const {
  RECT frame{};
  if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &frame)) return {};
  return {frame.left, frame.top};
}

std::string Win32Window::title() const {
  if (hwnd_ == nullptr) return spec_.title;
  // One extra place for the terminator GetWindowTextW writes. It returns the length without it, so
  // "Main" reserves 5 characters and is cut back to 4.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return utf8(text);
}

bool Win32Window::is_focused() const { return hwnd_ != nullptr && GetForegroundWindow() == hwnd_; }
bool Win32Window::is_maximized() const { return hwnd_ != nullptr && IsZoomed(hwnd_); }
bool Win32Window::is_minimized() const { return hwnd_ != nullptr && IsIconic(hwnd_); }
bool Win32Window::is_visible() const { return hwnd_ != nullptr && IsWindowVisible(hwnd_); }
bool Win32Window::is_resizable() const {
  return hwnd_ != nullptr && (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_THICKFRAME) != 0;
}
bool Win32Window::is_decorated() const {
  if (hwnd_ == nullptr) return false;
  // Full screen takes the frame away for a while; the window is still a decorated one.
  if (fullscreen_) return spec_.decorations;
  // WS_CAPTION consists of two bits, one of which is WS_BORDER; a plain non-zero test would take a
  // bordered window without a title bar for a decorated one.
  return (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}
bool Win32Window::is_maximizable() const {
  return hwnd_ != nullptr && (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_MAXIMIZEBOX) != 0;
}
bool Win32Window::is_minimizable() const {
  return hwnd_ != nullptr && (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_MINIMIZEBOX) != 0;
}
bool Win32Window::is_closable() const {
  if (hwnd_ == nullptr) return false;
  const UINT state = GetMenuState(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND);
  // -1 means the system menu has no close item to be greyed, which counts as closable.
  return state == static_cast<UINT>(-1) || (state & (MF_DISABLED | MF_GRAYED)) == 0;
}
bool Win32Window::is_enabled() const { return hwnd_ != nullptr && IsWindowEnabled(hwnd_); }
bool Win32Window::is_always_on_top() const {
  return hwnd_ != nullptr && (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

std::optional<MonitorInfo> Win32Window::current_monitor() const {
  if (hwnd_ == nullptr) return std::nullopt;
  // None when the window lies outside every monitor, not the nearest one.
  return monitor_info(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL));
}

void Win32Window::toggle_maximize() {
  if (hwnd_ != nullptr) ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

void Win32Window::start_dragging() {
  if (hwnd_ == nullptr) return;
  // The same as pressing the mouse on the title bar: the system's move loop takes over.
  POINT cursor{};
  GetCursorPos(&cursor);
  // The press that started the drag may have captured the mouse; the system's move loop needs it
  // free.
  ReleaseCapture();
  SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

// The ordinary end: WM_DESTROY runs through handle, which emits Destroyed and takes the window off
// the platform's list. Compare dispose.
void Win32Window::destroy() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

// The silent end, for a failed start and for teardown: no event, no call to the platform, and no
// quit message from it. Calling it twice is harmless.
void Win32Window::dispose() {
  if (hwnd_ == nullptr) return;
  const HWND hwnd = hwnd_;
  // Must come before DestroyWindow, which sends WM_DESTROY synchronously; with the link still in
  // place, handle would run and change the platform's list.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (menu_bar_) menu_bar_->owns_handle = false;  // destroyed with the window
  hwnd_ = nullptr;
  DestroyWindow(hwnd);
}

// The saved placement doubles as the state: fullscreen_ has a value exactly while the window
// covers the monitor.
void Win32Window::toggle_fullscreen() {
  if (hwnd_ == nullptr) return;
  if (fullscreen_) {
    SetWindowLongPtrW(hwnd_, GWL_STYLE, fullscreen_->style);
    SetWindowPlacement(hwnd_, &fullscreen_->placement);
    fullscreen_.reset();
    // Moves and resizes nothing; Windows caches the frame, and SWP_FRAMECHANGED makes it apply the
    // restored style.
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return;
  }
  SavedPlacement saved;
  saved.placement.length = sizeof(saved.placement);
  // The placement holds the normal rectangle as well as the maximized state, so a maximized window
  // comes back maximized.
  GetWindowPlacement(hwnd_, &saved.placement);
  saved.style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // Leaves before anything has been changed, so a failure keeps the window as it was.
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  // Set before the style and size change, so that a size query arriving during them already skips
  // the limits.
  fullscreen_ = saved;
  SetWindowLongPtrW(hwnd_, GWL_STYLE, (saved.style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
  // The whole monitor, not its work area, so the window covers the taskbar too.
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

// Swaps the bar and the duty to free it. An attached menu is destroyed by Windows along with its
// window, a detached one is not, so owns_handle is true only for a bar that is not attached.
void Win32Window::set_menu_bar(std::unique_ptr<BuiltMenu> menu) {
  if (hwnd_ == nullptr) return;
  // SetMenu detaches the old bar without destroying it: the old BuiltMenu still owns it and frees it here.
  SetMenu(hwnd_, menu ? menu->handle : nullptr);
  if (menu) menu->owns_handle = false;  // the window destroys its attached bar
  // Must precede the assignment below, which deletes the old BuiltMenu: with the flag still false
  // its native menu would leak.
  if (menu_bar_) menu_bar_->owns_handle = true;
  menu_bar_ = std::move(menu);
  menu_bar_changed();
}

// Rebuilds what is derived from the bar, after a swap and after an item's state changed. The
// records serve press_accelerator and the native table serves the platform's loop, so both come
// from the same list.
void Win32Window::menu_bar_changed() {
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  accelerators_ = nullptr;
  accelerator_records_.clear();
  if (menu_bar_) {
    accelerator_records_ = menu_bar_->accelerators();
    std::vector<ACCEL> table;
    for (const AccelRecord& record : accelerator_records_)
      table.push_back(ACCEL{record.virt, record.key, record.command});
    // With no entries there is no table, and the null handle tells the loop to skip translation.
    if (!table.empty()) accelerators_ = CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
  }
  // Windows does not redraw a changed bar by itself.
  if (hwnd_ != nullptr) DrawMenuBar(hwnd_);
}

}  // namespace velix::platform::win32
