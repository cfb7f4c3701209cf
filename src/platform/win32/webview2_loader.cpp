// The WebView2 boundary: the loader found at run time, the runtime search and the missing-runtime dialog.
#include "platform/win32/webview2_loader.hpp"

#include "platform/win32/webview2_engine.hpp"

// After windows.h (which webview2_engine.hpp includes): these need its types.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/win32/text.hpp"
#include "support/os_error.hpp"
#include "webview/engine_settings.hpp"

namespace velix::platform::win32 {

namespace {

constexpr wchar_t loader_library[] = L"WebView2Loader.dll";
constexpr char version_entry[] = "GetAvailableCoreWebView2BrowserVersionString";
constexpr char environment_entry[] = "CreateCoreWebView2EnvironmentWithOptions";

// The loader's documented signature: (browser folder or null, out version text) → HRESULT.
using GetVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The evergreen runtime's client key, as the loader reads it: per machine and per user, each in the 32-bit and the
// 64-bit view of the registry.
constexpr wchar_t runtime_client_key[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

bool registered_version(HKEY root, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, runtime_client_key, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  wchar_t version[64] = {};
  DWORD size = sizeof(version);
  const LSTATUS status = RegGetValueW(key, nullptr, L"pv", RRF_RT_REG_SZ, nullptr, version, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  const std::wstring_view text(version);
  return !text.empty() && text != L"0.0.0.0";
}

bool runtime_registered() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      if (registered_version(root, view)) return true;
    }
  }
  return false;
}

// GetProcAddress gives a generic function pointer; the documented signature is restored through void(*)().
template <class Function>
Function entry_point(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

HRESULT CALLBACK dialog_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

// The shipped program's environment: through the loader beside the executable, once a runtime is known.
std::expected<CreateEnvironment, std::string> loader_environment() {
  switch (find_webview2_runtime()) {
    case RuntimeSearch::missing:
      show_missing_runtime_dialog();
      return std::unexpected(std::string(no_runtime_text));
    case RuntimeSearch::found_no_loader:
      return std::unexpected("WebView2Loader.dll cannot be loaded: " + windows_error_text(ERROR_MOD_NOT_FOUND));
    case RuntimeSearch::found_with_loader:
      break;
  }
  // Loaded for the rest of the process: the environment and its views live in it.
  HMODULE loader = LoadLibraryW(loader_library);
  auto create = loader != nullptr ? entry_point<CreateEnvironmentFunction>(loader, environment_entry) : nullptr;
  if (create == nullptr)
    return std::unexpected("WebView2Loader.dll cannot be loaded: " + windows_error_text(GetLastError()));
  return CreateEnvironment(create);
}

}  // namespace

RuntimeSearch find_webview2_runtime() {
  HMODULE loader = LoadLibraryW(loader_library);
  if (loader == nullptr) return runtime_registered() ? RuntimeSearch::found_no_loader : RuntimeSearch::missing;
  bool found = false;
  if (auto get_version = entry_point<GetVersionFunction>(loader, version_entry)) {
    LPWSTR version = nullptr;
    found = SUCCEEDED(get_version(nullptr, &version)) && version != nullptr && version[0] != L'\0';
    CoTaskMemFree(version);
  }
  const bool has_entry = GetProcAddress(loader, environment_entry) != nullptr;
  FreeLibrary(loader);
  if (!found) return RuntimeSearch::missing;
  return has_entry ? RuntimeSearch::found_with_loader : RuntimeSearch::found_no_loader;
}

namespace {

// An error task dialog without owner and one OK button, cancellable; `links` enables its hyperlinks. Without the
// task dialog (no Common Controls 6) a message box says the same.
void show_error_dialog(const std::wstring& title, const std::wstring& content, bool links) {
  // The task dialog lives in Common Controls 6, which the manifest selects.
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  auto task_dialog =
      controls != nullptr ? entry_point<TaskDialogIndirectFunction>(controls, "TaskDialogIndirect") : nullptr;
  if (task_dialog != nullptr) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (links ? TDF_ENABLE_HYPERLINKS : 0);
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.pfCallback = links ? dialog_callback : nullptr;
    task_dialog(&config, nullptr, nullptr, nullptr);
  } else {
    MessageBoxW(nullptr, content.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
  }
  if (controls != nullptr) FreeLibrary(controls);
}

}  // namespace

void show_missing_runtime_dialog() {
  const webview::MissingRuntimeDialog dialog = webview::missing_runtime_dialog(webview2_download_page);
  show_error_dialog(wide(dialog.title), wide(dialog.content), true);
}

void show_fatal_dialog(std::string_view title, std::string_view line) {
  show_error_dialog(wide(title), wide(line), false);
}

std::unique_ptr<Engine> make_webview2_engine() { return make_sdk_engine(loader_environment); }

}  // namespace velix::platform::win32
