// Opt-in start-up figures for the benchmark scripts: the steps of a start, free of toolkit headers so the app's
// start-up can mark its own steps too (the engine's side is in startup_trace_hooks.hpp).
#pragma once

namespace velix::platform::gtk::startup_trace {

/// Only when VELIX_STARTUP_TRACE=1 and BENCH_T0 (nanoseconds since the epoch, taken just before exec) is set:
/// prints "trace_<step>_ms=…", the time since exec, on stdout. Steps are plain names ("gtk_ready").
void mark(const char* step);

}  // namespace velix::platform::gtk::startup_trace
