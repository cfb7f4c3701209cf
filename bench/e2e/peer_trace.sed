# Adds the start-up steps NUBO traces (VELIX_STARTUP_TRACE=1) to the bare reference, printed the same way
# ("trace_<step>_ms=…", from BENCH_T0), so one start of each can be laid side by side. Applied by run-e2e-bench.sh.
/^static void on_load(WebKitWebView \*v, WebKitLoadEvent ev, gpointer u) {$/i\
static void trace_mark(const char *step) {\
  const char *t0 = getenv("BENCH_T0");\
  if (t0) printf("trace_%s_ms=%.1f\\n", step, realtime_ms() - strtod(t0, NULL) / 1e6);\
}\
static void trace_web_process(WebKitWebContext *c, gpointer u) { (void)c; (void)u; trace_mark("web_process_launch"); }
/^static void on_load(WebKitWebView \*v, WebKitLoadEvent ev, gpointer u) {$/a\
  if (ev == WEBKIT_LOAD_STARTED) trace_mark("load_started");\
  if (ev == WEBKIT_LOAD_COMMITTED) trace_mark("load_committed");
/^  t_main_ms = realtime_ms();$/a\
  trace_mark("main");
/^  gtk_init(&argc, &argv);$/a\
  trace_mark("gtk_ready");
/^  if (has_flag("BARE_IPC_FLAGS", "cors")) webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "ipc");$/a\
  trace_mark("web_context_built");\
  g_signal_connect(ctx, "initialize-web-extensions", G_CALLBACK(trace_web_process), NULL);
/^  gtk_widget_show_all(win);$/a\
  trace_mark("window_shown");
/^  webkit_web_view_load_uri(view, uri);$/a\
  trace_mark("load_requested");
# VELIX_STARTUP_SMAPS=<file>: /proc/self/smaps copied there at the first load-finished, as NUBO does.
/^  print_children();$/i\
  if (getenv("VELIX_STARTUP_SMAPS")) {\
    FILE *from = fopen("/proc/self/smaps", "r"), *to = fopen(getenv("VELIX_STARTUP_SMAPS"), "w");\
    char block[8192];\
    size_t got;\
    while (from && to && (got = fread(block, 1, sizeof block, from)) > 0) fwrite(block, 1, got, to);\
    if (from) fclose(from);\
    if (to) fclose(to);\
  }
