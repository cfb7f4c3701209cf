// Named threads with a chosen stack size: pthreads on Linux, CreateThread and thread descriptions on Windows.
#include "support/os_thread.hpp"

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#else
#include <pthread.h>

#include <cstring>
#endif

#include "support/os_error.hpp"
#include "support/utf8.hpp"

namespace velix {

namespace {

struct ThreadJob {
  std::string name;
  const std::function<void()>* body;
};

}  // namespace

#ifdef _WIN32

namespace {

// SetThreadDescription and GetThreadDescription arrived in Windows 10 1607: looked up at run time so that an
// older system still runs the thread, unnamed.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <typename Function>
Function kernel_function(const char* name) {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel == nullptr ? nullptr : ::GetProcAddress(kernel, name);
  // Through the generic function pointer type: the one cast between function types that says it is meant.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

std::wstring widen(std::string_view text) {
  const std::u16string wide = to_utf16(text);
  return {wide.begin(), wide.end()};
}

DWORD WINAPI thread_main(void* data) {
  const auto* job = static_cast<const ThreadJob*>(data);
  if (const auto set = kernel_function<SetDescription>("SetThreadDescription"))
    set(::GetCurrentThread(), widen(job->name).c_str());
  (*job->body)();
  return 0;
}

}  // namespace

std::expected<void, std::string> run_on_own_thread(std::string_view name, std::size_t stack_size,
                                                   const std::function<void()>& body) {
  ThreadJob job{std::string(name), &body};
  // The size is what the thread reserves; pages are committed as the stack grows.
  HANDLE thread = ::CreateThread(nullptr, stack_size, thread_main, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    const DWORD code = ::GetLastError();
    return std::unexpected(windows_error_text(code));
  }
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return {};
}

std::string current_thread_name() {
  const auto get = kernel_function<GetDescription>("GetThreadDescription");
  if (get == nullptr) return {};
  wchar_t* description = nullptr;
  if (FAILED(get(::GetCurrentThread(), &description)) || description == nullptr) return {};
  std::string name = from_utf16(std::u16string(description, description + std::wcslen(description)));
  ::LocalFree(description);
  return name;
}

#else

namespace {

// The kernel keeps 15 bytes of a thread name.
constexpr std::size_t thread_name_limit = 15;

void* thread_main(void* data) {
  const auto* job = static_cast<const ThreadJob*>(data);
  pthread_setname_np(pthread_self(), job->name.substr(0, thread_name_limit).c_str());
  (*job->body)();
  return nullptr;
}

std::string os_error(int code) { return os_error_text(std::strerror(code), code); }

}  // namespace

std::expected<void, std::string> run_on_own_thread(std::string_view name, std::size_t stack_size,
                                                   const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (const int error = pthread_attr_setstacksize(&attributes, stack_size); error != 0) {
    pthread_attr_destroy(&attributes);
    return std::unexpected(os_error(error));
  }
  ThreadJob job{std::string(name), &body};
  pthread_t thread{};
  const int error = pthread_create(&thread, &attributes, thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(os_error(error));
  pthread_join(thread, nullptr);
  return {};
}

std::string current_thread_name() {
  char name[thread_name_limit + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

#endif

}  // namespace velix
