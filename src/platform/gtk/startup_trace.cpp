// Opt-in start-up figures for the benchmark scripts; off unless VELIX_STARTUP_TRACE=1.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/gtk/startup_trace_hooks.hpp"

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

// Milliseconds since BENCH_T0, or a negative value without it.
double since_exec_ms() {
  const char* t0 = std::getenv("BENCH_T0");
  if (t0 == nullptr || *t0 == '\0') return -1;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(now).count() - std::strtod(t0, nullptr) / 1e6;
}

// One "Name:   value kB" line of a status file (/proc/<pid>/status), or -1.
long status_kb(const char* status_file, const char* key) {
  std::FILE* file = std::fopen(status_file, "r");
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

void copy_smaps(const char* target) {
  std::FILE* from = std::fopen("/proc/self/smaps", "r");
  if (from == nullptr) return;
  if (std::FILE* to = std::fopen(target, "w")) {
    char block[8192];
    std::size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, from)) > 0) std::fwrite(block, 1, count, to);
    std::fclose(to);
  }
  std::fclose(from);
}

// The parent of process `pid`, or 0.
long parent_of(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  char line[512];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // "pid (comm) state ppid …": the command may hold blanks and parentheses, so read after its last ")".
  const char* end = read ? std::strrchr(line, ')') : nullptr;
  long parent = 0;
  char state = 0;
  return end != nullptr && std::sscanf(end + 1, " %c %ld", &state, &parent) == 2 ? parent : 0;
}

// The engine's processes (every descendant within a few generations: a sandbox may stand between), each with its
// peak and current resident set, as the bare reference program prints them.
void print_descendants() {
  const long self = getpid();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = readdir(proc)) {
    char* rest = nullptr;
    const long pid = std::strtol(entry->d_name, &rest, 10);
    if (pid <= 0 || *rest != '\0' || pid == self) continue;
    long ancestor = pid;
    for (int depth = 0; depth < 8 && ancestor > 1 && ancestor != self; ++depth) ancestor = parent_of(ancestor);
    if (ancestor != self) continue;
    char path[64];
    char name[64] = "?";
    std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
    if (std::FILE* comm = std::fopen(path, "r")) {
      if (std::fgets(name, sizeof name, comm) != nullptr) name[std::strcspn(name, "\n")] = '\0';
      std::fclose(comm);
    }
    std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
    std::printf("startup_child_%s_hwm_kb=%ld\nstartup_child_%s_rss_kb=%ld\n", name, status_kb(path, "VmHWM:"), name,
                status_kb(path, "VmRSS:"));
  }
  closedir(proc);
}

void on_web_process(WebKitWebContext*, gpointer) { mark("web_process_launch"); }

}  // namespace detail

void mark(const char* step) {
  if (!detail::enabled()) return;
  if (const double ms = detail::since_exec_ms(); ms >= 0) std::printf("trace_%s_ms=%.1f\n", step, ms);
}

void watch_context(WebKitWebContext* context) {
  if (detail::enabled())
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(detail::on_web_process), nullptr);
}

void on_load_event(WebKitLoadEvent event) {
  if (!detail::enabled()) return;
  if (event == WEBKIT_LOAD_STARTED) return mark("load_started");
  if (event == WEBKIT_LOAD_COMMITTED) return mark("load_committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (const double ms = detail::since_exec_ms(); ms >= 0) std::printf("startup_exec_to_load_finished_ms=%.1f\n", ms);
  std::printf("startup_ui_hwm_kb=%ld\n", detail::status_kb("/proc/self/status", "VmHWM:"));
  detail::print_descendants();
  if (const char* smaps = std::getenv("VELIX_STARTUP_SMAPS"); smaps != nullptr && *smaps != '\0')
    detail::copy_smaps(smaps);
  std::fflush(stdout);
  // The figures are all this run is for: leave at once, without tearing the window down.
  _exit(0);
}

}  // namespace velix::platform::gtk::startup_trace
