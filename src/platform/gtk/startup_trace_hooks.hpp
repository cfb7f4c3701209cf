// Opt-in start-up figures for the benchmark scripts, the engine's side: web process launch, load events, and at
// the first finished load exec to load-finished and the UI process's peak memory.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/startup_trace.hpp"

namespace velix::platform::gtk::startup_trace {

/// Only when tracing: marks the moment the engine launches a web process for `context`.
void watch_context(WebKitWebContext* context);

/// Called with every load event of a web view. Only when VELIX_STARTUP_TRACE=1: marks the first load's start and
/// commit; at the first finished load it prints "startup_exec_to_load_finished_ms=…" (from BENCH_T0; left out
/// without it) and "startup_ui_hwm_kb=…" on stdout, then ends the process with status 0. With
/// VELIX_STARTUP_SMAPS=<file> it first copies /proc/self/smaps there: what the peak is made of.
void on_load_event(WebKitLoadEvent event);

}  // namespace velix::platform::gtk::startup_trace
