// Drives the Windows programs from outside, through the window system only, as a test harness needs it:
//   wine_driver dialog <timeout-ms> [title]  waits for the task dialog titled "Error" (or `title`), prints its texts
//                                     as JSON, presses OK;
//   wine_driver minimize <timeout-ms> waits for the "Velix Window" window and minimizes it;
//   wine_driver state <timeout-ms>   prints whether that window is minimized, visible and in the foreground;
//   wine_driver window <timeout-ms>  waits for the "Velix Window" window, prints its class, title, client size,
//                                     DPI and the clamp of a 100 x 100 resize, then asks it to close twice.
// Output is one JSON object on stdout; the harness judges it. Exit status 3: nothing appeared in time.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::string json_text(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : utf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::wstring window_text(HWND hwnd) {
  // WM_GETTEXT reaches controls of another process too.
  const auto length = static_cast<std::size_t>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  const auto copied = static_cast<std::size_t>(
      SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

std::wstring class_of(HWND hwnd) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(hwnd, name, 256);
  return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

HWND wait_for(const wchar_t* class_name, const wchar_t* title, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    HWND found = FindWindowW(class_name, title);
    if (found != nullptr && IsWindowVisible(found)) return found;
    Sleep(100);
  }
  return nullptr;
}

struct Child {
  HWND hwnd;
  std::wstring class_name;
  std::wstring text;
};

std::vector<Child> children_of(HWND parent) {
  std::vector<Child> children;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<Child>*>(data)->push_back({child, class_of(child), window_text(child)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

int dialog(DWORD timeout_ms, const std::wstring& title) {
  HWND dialog = wait_for(L"#32770", title.c_str(), timeout_ms);
  if (dialog == nullptr) return 3;
  Sleep(300);  // let the dialog finish laying out its controls
  DWORD process = 0;
  GetWindowThreadProcessId(dialog, &process);
  const std::vector<Child> children = children_of(dialog);
  std::string out = "{\"title\": " + json_text(window_text(dialog)) +
                    ", \"owner\": " + (GetWindow(dialog, GW_OWNER) == nullptr ? "null" : "\"set\"") +
                    ", \"children\": [";
  HWND ok = nullptr;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Child& child = children[i];
    out += (i == 0 ? "" : ", ");
    out += "{\"class\": " + json_text(child.class_name) + ", \"text\": " + json_text(child.text) +
           ", \"visible\": " + (IsWindowVisible(child.hwnd) ? "true" : "false") + "}";
    if (child.class_name == L"Button" && child.text == L"OK") ok = child.hwnd;
  }
  out += "], \"pressed\": ";
  if (ok != nullptr) {
    // A click as the user makes it: the button tells its dialog, which closes with OK.
    PostMessageW(ok, BM_CLICK, 0, 0);
    out += "\"OK\"";
  } else {
    out += "null";
  }
  out += "}";
  std::puts(out.c_str());
  return 0;
}

int window(DWORD timeout_ms) {
  HWND main = wait_for(L"Velix Window", nullptr, timeout_ms);
  if (main == nullptr) return 3;
  Sleep(300);
  const std::string class_name = json_text(class_of(main));
  const std::string title = json_text(window_text(main));
  RECT client{};
  GetClientRect(main, &client);
  const UINT dpi = GetDpiForWindow(main);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE));
  // The outer size the minimum client size needs at this DPI, by the window system's own arithmetic.
  RECT minimum{0, 0, MulDiv(960, static_cast<int>(dpi), 96), MulDiv(600, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&minimum, style, GetMenu(main) != nullptr, ex_style, dpi);
  SetWindowPos(main, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT shrunk{};
  GetWindowRect(main, &shrunk);
  RECT shrunk_client{};
  GetClientRect(main, &shrunk_client);

  PostMessageW(main, WM_CLOSE, 0, 0);
  Sleep(1000);
  const bool open_after_first = IsWindow(main) && IsWindowVisible(main);
  PostMessageW(main, WM_CLOSE, 0, 0);
  bool closed_after_second = false;
  for (int i = 0; i < 50 && !closed_after_second; ++i) {
    Sleep(100);
    closed_after_second = !IsWindow(main);
  }

  char out[1024];
  std::snprintf(out, sizeof(out),
                "{\"class\": %s, \"title\": %s, \"dpi\": %u, \"client\": [%ld, %ld], \"min_outer\": [%ld, %ld], "
                "\"after_100x100\": [%ld, %ld], \"client_after_100x100\": [%ld, %ld], "
                "\"open_after_first_close\": %s, \"closed_after_second_close\": %s}",
                class_name.c_str(), title.c_str(), dpi, client.right - client.left, client.bottom - client.top,
                minimum.right - minimum.left, minimum.bottom - minimum.top, shrunk.right - shrunk.left,
                shrunk.bottom - shrunk.top, shrunk_client.right - shrunk_client.left,
                shrunk_client.bottom - shrunk_client.top, open_after_first ? "true" : "false",
                closed_after_second ? "true" : "false");
  std::puts(out);
  return 0;
}

int minimize(DWORD timeout_ms) {
  HWND main = wait_for(L"Velix Window", nullptr, timeout_ms);
  if (main == nullptr) return 3;
  // Asynchronous: the program may be busy starting, and the driver must not wait on its thread.
  ShowWindowAsync(main, SW_MINIMIZE);
  for (int i = 0; i < 50 && !IsIconic(main); ++i) Sleep(100);
  std::printf("{\"iconic\": %s}\n", IsIconic(main) ? "true" : "false");
  return 0;
}

int state(DWORD timeout_ms) {
  HWND main = FindWindowW(L"Velix Window", nullptr);
  // Restoring and activating take a moment: the last state within the time is reported.
  const DWORD start = GetTickCount();
  while (main != nullptr && (IsIconic(main) || GetForegroundWindow() != main) && GetTickCount() - start < timeout_ms)
    Sleep(100);
  if (main == nullptr) return 3;
  std::printf("{\"iconic\": %s, \"visible\": %s, \"foreground\": %s}\n", IsIconic(main) ? "true" : "false",
              IsWindowVisible(main) ? "true" : "false", GetForegroundWindow() == main ? "true" : "false");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc != 3 && argc != 4) {
    std::fputs("usage: wine_driver dialog|window|minimize|state <timeout-ms> [dialog title]\n", stderr);
    return 2;
  }
  const std::string command = argv[1];
  const auto timeout = static_cast<DWORD>(std::stoul(argv[2]));
  if (command == "dialog") {
    std::wstring title = L"Error";
    if (argc == 4) {
      const std::string given = argv[3];
      title.assign(given.begin(), given.end());
    }
    return dialog(timeout, title);
  }
  if (command == "window") return window(timeout);
  if (command == "minimize") return minimize(timeout);
  if (command == "state") return state(timeout);
  std::fputs("unknown command\n", stderr);
  return 2;
}
