// Opt-in start-up figures for the benchmark scripts: exec to first finished load, and the UI process's peak memory.
#pragma once

#include <webkit2/webkit2.h>

namespace velix::platform::gtk::startup_trace {

/// Called with every load event of a web view. Only when VELIX_STARTUP_TRACE=1: at the first finished load it
/// prints "startup_exec_to_load_finished_ms=…" (from BENCH_T0, nanoseconds since the epoch taken just before
/// exec; left out without it) and "startup_ui_hwm_kb=…" on stdout, then ends the process with status 0.
void on_load_event(WebKitLoadEvent event);

}  // namespace velix::platform::gtk::startup_trace
