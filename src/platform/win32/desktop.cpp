// The Windows desktop: known folders, language, file queries, the shell's folder windows, toasts, and the shell
// calls of the opener's plans.
#include "platform/win32/desktop.hpp"

#include <windows.h>
// After windows.h: the shell headers need its types.
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/win32/text.hpp"
#include "platform/win32/toasts.hpp"
#include "support/os_error.hpp"
#include "webview/engine_settings.hpp"

namespace velix::platform::win32 {

namespace {

// Answers the core's questions about the Windows desktop and carries out its shell actions. There
// are two ways in: make_desktop returns Win32Desktop, the DesktopServices object, and opener_calls
// fills a table of functions for the opener's plans; both rest on the same small helpers around
// the Windows API. The object takes and returns narrow text and converts it at the API calls,
// while the table's functions work on wide text throughout. Folder windows need ID lists, which
// are created, used and freed by hand. The object's one field is the toast click target, passed
// along with each notification.
struct NamedFolder {
  std::string_view name;
  const KNOWNFOLDERID* id;
};

// Every known folder the path rules name.
const std::array<NamedFolder, 11> known_folders{{
    {"FOLDERID_Music", &FOLDERID_Music},
    {"FOLDERID_LocalAppData", &FOLDERID_LocalAppData},
    {"FOLDERID_RoamingAppData", &FOLDERID_RoamingAppData},
    {"FOLDERID_Documents", &FOLDERID_Documents},
    {"FOLDERID_Downloads", &FOLDERID_Downloads},
    {"FOLDERID_Pictures", &FOLDERID_Pictures},
    {"FOLDERID_Public", &FOLDERID_Public},
    {"FOLDERID_Videos", &FOLDERID_Videos},
    {"FOLDERID_Desktop", &FOLDERID_Desktop},
    {"FOLDERID_Profile", &FOLDERID_Profile},
    {"FOLDERID_Templates", &FOLDERID_Templates},
}};

std::optional<std::wstring> known_folder_wide(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::wstring> out;
  // The path is copied into a string of our own because the shell's buffer is freed on the next
  // line.
  if (SUCCEEDED(result) && path != nullptr) out = std::wstring(path);
  CoTaskMemFree(path);  // also after a failure, as the documentation asks
  return out;
}

// The cast relies on wchar_t being 16 bits wide on Windows. The pointer is good only while `text`
// lives unchanged, so it must not be stored.
const wchar_t* api_text(const WideText& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

WideText from_api(std::wstring_view text) { return WideText(text.begin(), text.end()); }

DWORD attributes_of(const WideText& path) { return GetFileAttributesW(api_text(path)); }

std::expected<void, OsError> shell_execute(const ShellExecuteRecord& record) {
  SHELLEXECUTEINFOW info{};
  // ShellExecuteExW requires cbSize to be the size of SHELLEXECUTEINFOW, so the record's `size`
  // has to hold exactly that.
  info.cbSize = record.size;
  info.fMask = record.mask;
  // A null verb asks the shell for the default action of the file's type.
  info.lpVerb = record.verb ? api_text(*record.verb) : nullptr;
  info.lpFile = api_text(record.file);
  info.lpParameters = record.parameters ? api_text(*record.parameters) : nullptr;
  info.nShow = record.show;
  if (ShellExecuteExW(&info) == TRUE) return {};
  // The code is read before any other call, since building the message could overwrite the
  // thread's last error.
  const DWORD code = GetLastError();
  return std::unexpected(OsError{code, system_message(code)});
}

std::expected<WideText, OsError> full_path(const WideText& path) {
  // Without a buffer the call returns the size needed including the terminating null; the second
  // call returns the length without it. For `C:\a` that is 5, then 4.
  const DWORD size = GetFullPathNameW(api_text(path), 0, nullptr, nullptr);
  if (size == 0) {
    const DWORD code = GetLastError();
    return std::unexpected(OsError{code, system_message(code)});
  }
  std::wstring buffer(size, L'\0');
  const DWORD written = GetFullPathNameW(api_text(path), size, buffer.data(), nullptr);
  // A result of `size` or more means the path grew between the two calls, for instance because
  // another thread changed the current directory. That sets no last error, so a fitting code is
  // supplied here.
  if (written == 0 || written >= size) {
    const DWORD code = written == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    return std::unexpected(OsError{code, system_message(code)});
  }
  buffer.resize(written);
  return from_api(buffer);
}

// The ID list travels as an opaque handle that the caller owns and must give to free_id_list; zero
// means the path has none.
IdList create_id_list(const WideText& path) { return reinterpret_cast<IdList>(ILCreateFromPathW(api_text(path))); }

// The handles are only borrowed for the call: the vector copies the pointers, and the caller still
// frees the lists.
std::int32_t open_folder_and_select(IdList folder, std::span<const IdList> items) {
  std::vector<LPCITEMIDLIST> lists;
  lists.reserve(items.size());
  for (IdList item : items) lists.push_back(reinterpret_cast<LPCITEMIDLIST>(item));
  return static_cast<std::int32_t>(SHOpenFolderAndSelectItems(reinterpret_cast<LPCITEMIDLIST>(folder),
                                                              static_cast<UINT>(lists.size()), lists.data(), 0));
}

void free_id_list(IdList list) { ILFree(reinterpret_cast<LPITEMIDLIST>(list)); }

/// Shows `items` selected in a shell window of `folder` (SHOpenFolderAndSelectItems). Fails when a path has no
/// item ID list, or with the shell's HRESULT.
std::expected<void, std::string> show_selected(const std::string& folder, const std::vector<std::string>& items) {
  // The thread that shows a folder initialises COM and leaves it so; the result is of no consequence.
  static_cast<void>(CoInitialize(nullptr));
  std::vector<IdList> lists;
  // The handles have no destructor, so each way out once a list exists has to call free_all.
  const auto free_all = [&lists] {
    for (IdList list : lists) free_id_list(list);
  };
  // Reserving room for the folder and all items first means push_back cannot reallocate, and so
  // cannot throw while a new list is not yet recorded.
  lists.reserve(items.size() + 1);
  // The loop runs one step past the item count because index 0 is the folder and index i is
  // items[i - 1]. One item therefore gives lists[0] for the folder and lists[1] for the item.
  for (std::size_t i = 0; i <= items.size(); ++i) {
    const std::string& path = i == 0 ? folder : items[i - 1];
    const IdList list = create_id_list(to_utf16(path));
    if (list == 0) {
      free_all();
      return std::unexpected(id_list_failure_text(path));
    }
    lists.push_back(list);
  }
  // The folder goes in as its own argument, so the span of items starts after it and is empty when
  // there are none.
  const std::int32_t result = open_folder_and_select(lists[0], std::span<const IdList>(lists).subspan(1));
  free_all();
  if (result == 0) return {};
  std::array<char, 16> code{};
  // The cast to unsigned shows a failing, negative HRESULT in its usual form, such as 0x80070002.
  // That is ten characters and a null, which fits the 16.
  std::snprintf(code.data(), code.size(), "0x%08X", static_cast<std::uint32_t>(result));
  return std::unexpected(system_message(static_cast<std::uint32_t>(result)) + " (" + code.data() + ")");
}

class Win32Desktop final : public DesktopServices {
 public:
  explicit Win32Desktop(std::shared_ptr<ToastClicks> toast_clicks) : toast_clicks_(std::move(toast_clicks)) {}

  [[nodiscard]] std::optional<std::filesystem::path> user_data_dir() const override {
    std::optional<std::u16string> folder;
    // A failed lookup is passed on as nullopt, so windows_local_app_data decides what it means.
    if (auto found = known_folder_wide(FOLDERID_LocalAppData)) folder = std::u16string(found->begin(), found->end());
    return webview::windows_local_app_data(std::move(folder));
  }

  [[nodiscard]] std::string user_language() const override {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // The UI language is a 16-bit language identifier and has to become a locale identifier first:
    // 0x0409 leads to "en-US".
    const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    // The flag lets a language without a region come back under its neutral name, such as "de". A
    // failure gives an empty string.
    if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
    return utf8(name);
  }

  [[nodiscard]] std::optional<std::string> environment(std::string_view name) const override {
    const std::wstring key = wide(name);
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    // The size counts the terminating null, so a variable set to an empty value reports 1 and
    // comes back as an empty string; only a failed query gives nullopt.
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(key.c_str(), value.data(), size));
    return utf8(value);
  }

  [[nodiscard]] std::string home_dir() const override {
    // The known folder comes first; USERPROFILE is asked only when that lookup fails, and the
    // result is empty if both do.
    if (auto profile = known_folder_wide(FOLDERID_Profile)) return utf8(*profile);
    return environment("USERPROFILE").value_or("");
  }

  [[nodiscard]] std::expected<std::string, std::string> executable_dir() const override {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
      const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return std::unexpected(windows_error_text(GetLastError()));
      // A path that does not fit is cut off and the buffer size returned, so a length equal to the
      // size means another try with a doubled buffer: 260, 520, 1040 and so on.
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(path.size() * 2);
    }
    return utf8(std::filesystem::path(path).parent_path().native());
  }

  [[nodiscard]] std::string temp_dir() const override {
    std::wstring path(MAX_PATH + 1, L'\0');
    // On failure the call returns 0, which leaves an empty string.
    path.resize(GetTempPathW(static_cast<DWORD>(path.size()), path.data()));
    return utf8(path);
  }

  [[nodiscard]] std::expected<std::string, std::string> current_dir() const override {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::unexpected(windows_error_text(GetLastError()));
    std::wstring path(size, L'\0');
    const DWORD written = GetCurrentDirectoryW(size, path.data());
    if (written == 0) return std::unexpected(windows_error_text(GetLastError()));
    // Drops the terminating null that `size` included and `written` does not.
    path.resize(written);
    return utf8(path);
  }

  [[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path) const override {
    // Binary mode keeps CRLF line ends as they are in the file.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    // An empty file sets only the fail state of `text`, so the caller gets an empty string;
    // nullopt is kept for a file that cannot be opened.
    text << file.rdbuf();
    return text.str();
  }

  [[nodiscard]] bool path_exists(const std::filesystem::path& path) const override {
    // Any failed query gives this value, so a path whose attributes cannot be read counts as
    // absent too.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  [[nodiscard]] bool is_folder(const std::filesystem::path& path) const override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // Only `file` is filled in; the verb, parameters and show mode keep the record's defaults.
  [[nodiscard]] std::expected<void, std::string> open_uri(const std::string& uri) override {
    ShellExecuteRecord record;
    record.file = to_utf16(uri);
    const auto opened = shell_execute(record);
    if (!opened) return std::unexpected(os_error_text(opened.error()));
    return {};
  }

  [[nodiscard]] std::expected<void, std::string> launch(const std::string&, const std::vector<std::string>&) override {
    return std::unexpected(std::string(not_on_windows_text));
  }
  [[nodiscard]] std::expected<void, std::string> show_folder(const std::string& folder) override {
    // The folder as its own one item: the window opens on the folder itself.
    return show_selected(folder, {folder});
  }
  [[nodiscard]] std::expected<void, std::string> show_items(const FolderItems& items) override {
    return show_selected(items.folder, items.items);
  }

  [[nodiscard]] NotificationForm notification_form() const override { return NotificationForm::document; }
  /// A toast document escapes its own texts; the parts are never read as markup.
  [[nodiscard]] std::expected<bool, std::string> notification_body_markup() override { return false; }
  [[nodiscard]] std::uint32_t system_major_version() const override { return windows_major_version(); }
  [[nodiscard]] std::expected<void, std::string> show_notification(const Notification& notification) override {
    return show_toast(notification.app_id, notification.document, toast_clicks_);
  }

 private:
  std::shared_ptr<ToastClicks> toast_clicks_;
};

}  // namespace

std::optional<std::string> known_folder(std::string_view name) {
  for (const NamedFolder& folder : known_folders) {
    // Names are compared exactly, with upper and lower case distinct and the FOLDERID_ prefix
    // included.
    if (folder.name != name) continue;
    if (auto path = known_folder_wide(*folder.id)) return utf8(*path);
    // Each name stands in the table once, so a failed lookup ends the search.
    return std::nullopt;
  }
  return std::nullopt;
}

WindowsOpenerCalls opener_calls() {
  WindowsOpenerCalls calls;
  // The thread that shows a folder initialises COM and leaves it so; the result is of no consequence.
  calls.shell.co_initialize = [] { static_cast<void>(CoInitialize(nullptr)); };
  // These are the functions show_selected uses, so the same ownership rule holds: every list from
  // create_id_list must go back through free_id_list.
  calls.shell.create_id_list = create_id_list;
  calls.shell.open_folder_and_select = open_folder_and_select;
  calls.shell.free_id_list = free_id_list;
  calls.shell.shell_execute = shell_execute;
  calls.files.full_path = full_path;
  calls.files.exists = [](const WideText& path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; };
  calls.files.is_folder = [](const WideText& path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  return calls;
}

std::unique_ptr<DesktopServices> make_desktop(std::shared_ptr<ToastClicks> toast_clicks) {
  return std::make_unique<Win32Desktop>(std::move(toast_clicks));
}

}  // namespace velix::platform::win32
