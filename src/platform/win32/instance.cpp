// The session's claim on the application id and the hand-over to the process that holds it.
#include "platform/win32/instance.hpp"

#include <windows.h>

#include <string>

namespace velix::platform::win32 {

namespace {

// How long a later start looks for the first one's window: it is made at once, before the web view.
constexpr int window_search_rounds = 50;
constexpr DWORD window_search_pause_ms = 100;

// The process that holds the claim writes its id into a small shared block of the same session: a later start reads
// whose window to bring forward.
std::wstring claim_name(std::wstring_view application_id) { return L"Local\\" + std::wstring(application_id); }

struct Search {
  DWORD process = 0;
  std::wstring_view window_class;
  HWND found = nullptr;
};

BOOL CALLBACK find_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->process) return TRUE;
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
  if (std::wstring_view(name, length > 0 ? static_cast<std::size_t>(length) : 0) != search->window_class) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

InstanceClaim claim_instance(std::wstring_view application_id, std::wstring_view window_class, bool hand_over) {
  // The mapping is the claim: it lives as long as a process holds it open, and the first one never closes it.
  HANDLE claim = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                    claim_name(application_id).c_str());
  // Without a claim (no room, a name taken by something else) this start runs on its own, as it always could.
  if (claim == nullptr) return InstanceClaim::first;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  auto* owner = static_cast<volatile LONG*>(MapViewOfFile(claim, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DWORD)));
  if (owner == nullptr) return InstanceClaim::first;
  if (!existed) {
    InterlockedExchange(owner, static_cast<LONG>(GetCurrentProcessId()));
    return InstanceClaim::first;
  }
  if (!hand_over) return InstanceClaim::taken;
  Search search{0, window_class, nullptr};
  for (int round = 0; round < window_search_rounds && search.found == nullptr; ++round) {
    search.process = static_cast<DWORD>(InterlockedCompareExchange(owner, 0, 0));
    if (search.process != 0) EnumWindows(find_window, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(window_search_pause_ms);
  }
  UnmapViewOfFile(const_cast<LONG*>(owner));
  CloseHandle(claim);
  if (search.found != nullptr) {
    // This start is the user's: it may hand the foreground on to the process it asks.
    AllowSetForegroundWindow(search.process);
    PostMessageW(search.found, RegisterWindowMessageW(bring_forward_message_name), 0, 0);
  }
  return InstanceClaim::handed_over;
}

}  // namespace velix::platform::win32
