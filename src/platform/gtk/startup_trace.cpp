// Opt-in start-up figures for the benchmark scripts; off unless VELIX_STARTUP_TRACE=1.
#include "platform/gtk/startup_trace.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velix::platform::gtk::startup_trace {

namespace detail {

bool enabled() {
  // Read once: the answer cannot change while the process runs, and load events are frequent.
  static const bool on = [] {
    const char* value = std::getenv("VELIX_STARTUP_TRACE");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return on;
}

// One "Name:   value kB" line of /proc/self/status, or -1.
long status_kb(const char* key) {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  char line[256];
  long value = -1;
  const std::size_t length = std::strlen(key);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, key, length) == 0) {
      value = std::strtol(line + length, nullptr, 10);
      break;
    }
  }
  std::fclose(file);
  return value;
}

}  // namespace detail

void on_load_event(WebKitLoadEvent event) {
  if (event != WEBKIT_LOAD_FINISHED || !detail::enabled()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double now_ms = std::chrono::duration<double, std::milli>(now).count();
  if (const char* t0 = std::getenv("BENCH_T0"); t0 != nullptr && *t0 != '\0')
    std::printf("startup_exec_to_load_finished_ms=%.1f\n", now_ms - std::strtod(t0, nullptr) / 1e6);
  std::printf("startup_ui_hwm_kb=%ld\n", detail::status_kb("VmHWM:"));
  std::fflush(stdout);
  // The figures are all this run is for: leave at once, without tearing the window down.
  _exit(0);
}

}  // namespace velix::platform::gtk::startup_trace
