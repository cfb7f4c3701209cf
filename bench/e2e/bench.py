#!/usr/bin/env python3
"""Alternating runs of the bare WebKitGTK reference and of nubo-desktop in one session; prints the medians of each
figure and the ratios NUBO/bare. NUBO loads its hosted origin from a loopback https fixture whose certificate the
benchmark build trusts; the page reports its figures to the fixture with a POST.

Usage: bench.py --nubo BIN --bare BIN --cert PEM --key PEM [--rounds N] [--port P]"""
import argparse
import http.server
import json
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402

# The same bytes the bare reference loads for its start-up figure.
TRIVIAL_HTML = b"<!doctype html><html><head><title>t</title></head><body><p>hello</p></body></html>"


class BenchState:
    config = {"mode": "startup", "n": 2000, "nbig": 50}
    results = queue.Queue()
    root_requests = 0
    # Wall-clock nanoseconds of the fixture's side of one start: the first connection with its TLS handshake done,
    # and the first request for the page.
    server_marks = {}


def server_mark(name):
    BenchState.server_marks.setdefault(name, time.time_ns())


class BenchHandler(harness.QuietHandler):
    def setup(self):
        # The server socket completes the TLS handshake when it accepts the connection, before this runs.
        server_mark("server_tls_done")
        super().setup()

    def do_GET(self):
        if self.path == "/config":
            return self.answer(json.dumps(BenchState.config).encode(), "application/json")
        if self.path == "/" and BenchState.config["mode"] == "startup":
            server_mark("server_request")
            BenchState.root_requests += 1
            return self.answer(TRIVIAL_HTML, "text/html")
        if self.path == "/":
            BenchState.root_requests += 1
        return super().do_GET()

    def end_headers(self):
        # The message-channel runs block the ipc scheme the way a real page can, with its Content-Security-Policy:
        # the bridge then falls back to the message channel (a page's own fetch wrapper cannot force that).
        if self.path == "/" and BenchState.config["mode"].startswith("message"):
            self.send_header("Content-Security-Policy", "connect-src 'self'")
        super().end_headers()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode(errors="replace")
        if self.path == "/result":
            BenchState.results.put(body)
        self.answer(b"ok", "text/plain")

    def answer(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def parse(text):
    out = {}
    for line in text.splitlines():
        k, sep, v = line.strip().partition("=")
        if sep and k and " " not in k:
            out[k] = v
    return out


def run_process(argv, env, timeout):
    """Runs a program under its own xvfb-run; its key=value lines, or {"error": …}."""
    proc = subprocess.Popen(["xvfb-run", "-a"] + argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True, text=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        harness.kill_group(proc)
        return {"error": f"timeout after {timeout} s"}
    got = parse(out)
    if not got:
        got["error"] = f"{argv[0]} printed no figures (exit status {proc.returncode})"
    return got


def run_nubo_page(nubo, env, mode, timeout):
    """Starts NUBO on the benchmark page in `mode`, waits for the page's report, then ends the process."""
    BenchState.config = dict(BenchState.config, mode=mode)
    while not BenchState.results.empty():
        BenchState.results.get_nowait()
    proc = subprocess.Popen(["xvfb-run", "-a", nubo], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        body = BenchState.results.get(timeout=timeout)
        return parse(body)
    except queue.Empty:
        return {"error": f"no report within {timeout} s (app exit status {proc.poll()})"}
    finally:
        harness.kill_group(proc)


# Runs argv[0] with argv[1:] from sh, which takes BENCH_T0 (the wall clock in ns) just before exec and prints it.
TIMED_EXEC = 'T=$(date +%s%N); echo bench_t0_ns=$T; BENCH_T0=$T exec "$@"'


def run_timed_start(argv, env, timeout):
    """One start from exec to first load-finished; the fixture's marks of that start join the program's trace."""
    BenchState.server_marks = {}
    got = run_process(["sh", "-c", TIMED_EXEC, "sh"] + argv, env, timeout)
    t0 = float(got.get("bench_t0_ns", "nan"))
    for name, ns in BenchState.server_marks.items():
        if t0 == t0:
            got[f"trace_{name}_ms"] = f"{(ns - t0) / 1e6:.1f}"
    return got


# The engine's processes whose peaks join the UI process's in the whole program's figure.
ENGINE_PROCESSES = ("WebKitWebProces", "WebKitNetworkPr")


def with_process_total(got):
    """Adds the sum of the UI process's and the engine processes' peak resident sets at the first load-finished (each
    process's own peak, so an upper bound of the program's at any one moment)."""
    keys = ["startup_ui_hwm_kb"] + [f"startup_child_{name}_hwm_kb" for name in ENGINE_PROCESSES]
    if all(key in got for key in keys):
        got["startup_all_hwm_kb"] = str(sum(int(got[key]) for key in keys))
    return got


def run_nubo_startup(nubo, env, timeout):
    BenchState.config = dict(BenchState.config, mode="startup")
    before = BenchState.root_requests
    env = dict(env, VELIX_STARTUP_TRACE="1")
    got = run_timed_start([nubo], env, timeout)
    if BenchState.root_requests == before:
        got["error"] = "the hosted page was never requested (the first load failed)"
    return with_process_total(got)


def run_bare_https_startup(bare_https, env, cert, port, timeout):
    BenchState.config = dict(BenchState.config, mode="startup")
    got = run_timed_start([os.path.abspath(bare_https), "https", f"https://{harness.LOOPBACK_HOST}:{port}/"],
                          dict(env, BARE_TLS="allow:" + os.path.abspath(cert)), timeout)
    return with_process_total({k: v for k, v in got.items() if k.startswith(("startup_", "trace_")) or k == "error"})


# The steps of one start in the order they happen in the bare program (key without "trace_"/"_ms", title).
TRACE_STEPS = [
    ("main", "main() entered"),
    ("context_built", "app context built"),
    ("gtk_ready", "GTK ready (display open)"),
    ("platform_ready", "platform ready"),
    ("window_requested", "shell ready, window asked for"),
    ("web_context_built", "web context built"),
    ("webview_created", "web view created"),
    ("window_shown", "window shown"),
    ("load_requested", "first load asked for"),
    ("web_process_launch", "web process launched"),
    ("load_started", "load started"),
    ("server_tls_done", "fixture: TLS handshake done"),
    ("server_request", "fixture: page requested"),
    ("load_committed", "first byte (load committed)"),
    ("load_finished", "load finished"),
]


def trace_medians(figures):
    """The median time since exec of each traced step, in TRACE_STEPS order; steps a program lacks are left out."""
    out = []
    for key, title in TRACE_STEPS:
        xs = figures.get("startup_exec_to_load_finished_ms" if key == "load_finished" else f"trace_{key}_ms", [])
        if xs:
            out.append((key, title, statistics.median(xs)))
    return out


def timeline_svg(lanes, caption):
    """A timeline of start-up steps: one row per step, one marker per program at its median time since exec."""
    colours = ["#1f6feb", "#d4731c"]
    # Rows in the order the steps happen (the earliest time either program reached each).
    first = {}
    for _, lane in lanes:
        for key, _, ms in lane:
            first[key] = min(first.get(key, ms), ms)
    steps = sorted(first, key=first.get)
    titles = dict(TRACE_STEPS)
    end = max((ms for _, lane in lanes for _, _, ms in lane), default=1.0)
    scale_end = max(50.0, 50.0 * -(-end // 50))
    left, width, row, top = 230, 560, 22, 52
    height = top + row * len(steps) + 46
    x = lambda ms: left + width * ms / scale_end  # noqa: E731
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 30}" height="{height}" '
           'font-family="sans-serif" font-size="12">',
           f'<rect width="100%" height="100%" fill="white"/>',
           f'<text x="10" y="18" font-size="13" font-weight="bold">{caption}</text>']
    for i, (name, _) in enumerate(lanes):
        out.append(f'<rect x="{left + 190 * i}" y="28" width="10" height="10" fill="{colours[i]}"/>'
                   f'<text x="{left + 190 * i + 15}" y="37">{name}</text>')
    for tick in range(0, int(scale_end) + 1, 50):
        out.append(f'<line x1="{x(tick):.1f}" y1="{top - 6}" x2="{x(tick):.1f}" y2="{top + row * len(steps)}" '
                   'stroke="#ddd"/>'
                   f'<text x="{x(tick):.1f}" y="{top + row * len(steps) + 16}" text-anchor="middle">{tick}</text>')
    out.append(f'<text x="{left + width / 2}" y="{top + row * len(steps) + 34}" text-anchor="middle">'
               'ms since exec (median)</text>')
    for r, key in enumerate(steps):
        y = top + row * r + row / 2
        out.append(f'<text x="{left - 8}" y="{y + 4:.1f}" text-anchor="end">{titles[key]}</text>')
        for i, (_, lane) in enumerate(lanes):
            found = [ms for k, _, ms in lane if k == key]
            if not found:
                continue
            dy = -4 if i == 0 else 4
            out.append(f'<line x1="{left}" y1="{y + dy:.1f}" x2="{x(found[0]):.1f}" y2="{y + dy:.1f}" '
                       f'stroke="{colours[i]}" stroke-width="3"/>'
                       f'<circle cx="{x(found[0]):.1f}" cy="{y + dy:.1f}" r="3.5" fill="{colours[i]}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--nubo", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--bare-https", default=None, help="the reference built to report start-up on https too")
    parser.add_argument("--bare-same-size", default=None,
                        help="the reference built with NUBO's window size (1360 x 860) instead of its own 800 x 600")
    parser.add_argument("--bare-16mib", default=None,
                        help="the reference built with 16 MiB bodies instead of 1 MiB (its upload against NUBO's 16 MiB)")
    parser.add_argument("--nbig16", type=int, default=5, help="16 MiB uploads per round")
    parser.add_argument("--only-scheme", action="store_true",
                        help="the custom-scheme round trips alone (no message channel, start-up or same-size peer)")
    parser.add_argument("--only-startup", action="store_true",
                        help="the start-up runs alone (no round trips): start-up time, memory and the trace")
    parser.add_argument("--starts", type=int, default=3, help="starts of each program per round")
    parser.add_argument("--timeline", default=None, help="where to write the start-up trace as an SVG timeline")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--port", type=int, default=harness.LOOPBACK_PORT)
    parser.add_argument("--n", type=int, default=2000)
    parser.add_argument("--nbig", type=int, default=50)
    args = parser.parse_args()
    BenchState.config = {"mode": "startup", "n": args.n, "nbig": args.nbig,
                         "nbig16": args.nbig16 if args.bare_16mib else 0}

    data_home = tempfile.mkdtemp(prefix="nubo-bench-data-")
    env = dict(os.environ, XDG_DATA_HOME=data_home, NO_AT_BRIDGE="1")
    for var in ("WAYLAND_DISPLAY", "VELIX_WEBVIEW_AUTOMATION", "VELIX_STARTUP_TRACE", "BENCH_T0"):
        env.pop(var, None)
    bare, nubo, bare_https, bare_same_size, bare_16mib = {}, {}, {}, {}, {}
    errors = []

    def add(into, got, who):
        if "error" in got or "page_error" in got:
            errors.append(f"{who}: {got.get('error') or got.get('page_error')}")
        for k, v in got.items():
            try:
                into.setdefault(k, []).append(float(v))
            except ValueError:
                into.setdefault(k, [])

    bare_path = os.path.abspath(args.bare)
    with harness.HttpsFixture(os.path.join(HERE, "page"), args.cert, args.key, args.port, BenchHandler):
        # Warm-up (discarded): profile folders, font caches, the fixture's first TLS handshakes.
        run_process([bare_path, "startup"], env, 120)
        run_nubo_startup(args.nubo, env, 120)
        for r in range(args.rounds):
            t0 = time.monotonic()
            if not args.only_startup:
                add(bare, run_process([args.bare, "scheme", str(args.n), str(args.nbig)], env, 300), "bare scheme")
                add(nubo, run_nubo_page(args.nubo, env, "scheme", 300), "nubo scheme")
            if args.bare_16mib and not args.only_startup:
                # Its small calls are not reported; only its 16 MiB transfers count.
                got = run_process([args.bare_16mib, "scheme", "20", str(args.nbig16)], env, 300)
                # Its page counts each transfer as 1 MiB.
                if "scheme_upload_only_MiB_per_s" in got:
                    got["scheme_upload_only_MiB_per_s"] = str(16 * float(got["scheme_upload_only_MiB_per_s"]))
                add(bare_16mib, got, "bare 16 MiB scheme")
            if args.only_scheme:
                print(f"round {r + 1}/{args.rounds} done in {time.monotonic() - t0:.0f} s", file=sys.stderr, flush=True)
                continue
            if not args.only_startup:
                add(bare, run_process([args.bare, "message", str(args.n)], env, 300), "bare message")
                add(nubo, run_nubo_page(args.nubo, env, "message", 300), "nubo message")
            # The starts alternate too, and each program's start is repeated so its median rests on more runs.
            for _ in range(args.starts):
                add(bare, run_timed_start([bare_path, "startup"], env, 120), "bare startup")
                add(nubo, run_nubo_startup(args.nubo, env, 120), "nubo startup")
                if args.bare_https:
                    add(bare_https, run_bare_https_startup(args.bare_https, env, args.cert, args.port, 120),
                        "bare https startup")
            if args.bare_same_size and not args.only_startup:
                add(bare_same_size, run_process([args.bare_same_size, "scheme", str(args.n), str(args.nbig)], env, 300),
                    "bare same-size scheme")
                add(bare_same_size, run_process([args.bare_same_size, "message", str(args.n)], env, 300),
                    "bare same-size message")
            print(f"round {r + 1}/{args.rounds} done in {time.monotonic() - t0:.0f} s", file=sys.stderr, flush=True)

    med = lambda xs: statistics.median(xs) if xs else None  # noqa: E731
    rows = [
        # (figure, NUBO key, bare key, higher is better)
        ("small calls/s, custom scheme", "nubo_scheme_small_calls_per_s", "scheme_small_calls_per_s", True),
        ("small calls/s, message channel", "nubo_message_small_calls_per_s", "message_eval_rt_per_s", True),
        # The engine's own fastest page-message round trip: a handler that replies, the path NUBO's sender takes.
        ("small calls/s, message, vs reply", "nubo_message_small_calls_per_s", "message_reply_rt_per_s", True),
        # A window query against the bare reference's bare round trip: what reading the window system adds.
        ("inner_size calls/s, custom scheme", "nubo_scheme_inner_size_calls_per_s", "scheme_small_calls_per_s", True),
        ("1 MiB upload, MiB/s", "nubo_scheme_upload_only_MiB_per_s", "scheme_upload_only_MiB_per_s", True),
        ("1 MiB download, MiB/s", "nubo_scheme_download_only_MiB_per_s", "scheme_download_only_MiB_per_s", True),
        ("exec to first load-finished, ms", "startup_exec_to_load_finished_ms", "startup_exec_to_load_finished_ms",
         False),
        ("UI process peak RSS (VmHWM), kB", "startup_ui_hwm_kb", "startup_ui_hwm_kb", False),
    ]
    print(f"rounds={args.rounds} n={args.n} nbig={args.nbig}")
    for title, nk, bk, _ in rows:
        n, b = med(nubo.get(nk, [])), med(bare.get(bk, []))
        ratio = f"{n / b:.2f}" if n is not None and b else "n/a"
        fmt = lambda v: "n/a" if v is None else f"{v:g}"  # noqa: E731
        spread = lambda xs: f" [{min(xs):g}..{max(xs):g}]" if xs else ""  # noqa: E731
        # Runs of one round sit next to each other in time: their ratio is less exposed to the machine's load drift.
        xs, ys = nubo.get(nk, []), bare.get(bk, [])
        paired = f"{statistics.median(x / y for x, y in zip(xs, ys)):.2f}" if xs and len(xs) == len(ys) and all(ys) \
            else "n/a"
        print(f"{title:36s} nubo={fmt(n)}{spread(xs)} bare={fmt(b)}{spread(ys)} "
              f"ratio_nubo_over_bare={ratio} median_paired_ratio={paired}")
    n16, b16 = nubo.get("nubo_scheme_upload_16MiB_MiB_per_s", []), bare_16mib.get("scheme_upload_only_MiB_per_s", [])
    if n16 and b16:
        paired = f"{statistics.median(x / y for x, y in zip(n16, b16)):.2f}" if len(n16) == len(b16) else "n/a"
        print(f"{'16 MiB upload, MiB/s':36s} nubo={med(n16):g} [{min(n16):g}..{max(n16):g}] bare={med(b16):g} "
              f"[{min(b16):g}..{max(b16):g}] ratio_nubo_over_bare={med(n16) / med(b16):.2f} median_paired_ratio={paired}")
    # NUBO only: the page's own invoke machinery with the transport answering at once (no engine round trip).
    side = nubo.get("nubo_invoke_page_side_only_calls_per_s", [])
    if side:
        print(f"{'page-side invoke only, calls/s':36s} nubo={med(side):g} [{min(side):g}..{max(side):g}]")
    # The same round trips and transfers against the reference in a window of NUBO's size: painting a larger web
    # view costs the engine time on every round trip, whatever the shell does.
    for title, nk, bk, _ in [row for row in rows if not row[2].startswith("startup_")]:
        n, b = med(nubo.get(nk, [])), med(bare_same_size.get(bk, []))
        if n is not None and b:
            print(f"{title + ' (same-size peer)':36s} nubo={n:g} bare_same_size={b:g} "
                  f"[{min(bare_same_size[bk]):g}..{max(bare_same_size[bk]):g}] ratio_nubo_over_bare_same_size={n / b:.2f}")
    for title, key in (("exec to first load-finished, ms", "startup_exec_to_load_finished_ms"),
                       ("UI process peak RSS (VmHWM), kB", "startup_ui_hwm_kb"),
                       ("UI + web + network peaks, kB", "startup_all_hwm_kb")):
        n, b = med(nubo.get(key, [])), med(bare_https.get(key, []))
        if n is not None and b:
            print(f"{title + ' (https peer)':36s} nubo={n:g} bare_https={b:g} [{min(bare_https[key]):g}.."
                  f"{max(bare_https[key]):g}] ratio_nubo_over_bare_https={n / b:.2f}")
    nubo_steps, peer_steps = trace_medians(nubo), trace_medians(bare_https)
    if nubo_steps:
        peer_at = {k: ms for k, _, ms in peer_steps}
        print("start-up steps, ms since exec (medians): nubo | https peer")
        for key, title, ms in nubo_steps:
            peer = f"{peer_at[key]:7.1f}" if key in peer_at else "      -"
            print(f"  {title:36s} {ms:7.1f} | {peer}")
        if args.timeline:
            starts = len(nubo.get("startup_exec_to_load_finished_ms", []))
            with open(args.timeline, "w") as out:
                out.write(timeline_svg([("NUBO", nubo_steps), ("bare https program", peer_steps)],
                                       f"One start, exec to first load-finished ({starts} starts each, medians)"))
            print(f"start-up timeline written to {args.timeline}")

    # The headline figures, each against its peer and its target.
    def ratio(xs, ys):
        return med(xs) / med(ys) if xs and ys and med(ys) else None

    summary = [
        ("start-up, exec to load-finished / https peer", nubo.get("startup_exec_to_load_finished_ms"),
         bare_https.get("startup_exec_to_load_finished_ms"), "<= 1.00"),
        ("UI process peak RSS / https peer", nubo.get("startup_ui_hwm_kb"), bare_https.get("startup_ui_hwm_kb"),
         "<= 1.02"),
        ("UI + web + network process peaks / https peer", nubo.get("startup_all_hwm_kb"),
         bare_https.get("startup_all_hwm_kb"), ""),
        ("1 MiB download / bare", nubo.get("nubo_scheme_download_only_MiB_per_s"),
         bare.get("scheme_download_only_MiB_per_s"), ">= 0.95"),
        ("small calls, custom scheme / same-size peer", nubo.get("nubo_scheme_small_calls_per_s"),
         bare_same_size.get("scheme_small_calls_per_s"), ">= 0.95"),
        ("small calls, message channel / reply handler", nubo.get("nubo_message_small_calls_per_s"),
         bare.get("message_reply_rt_per_s"), ">= 0.95"),
        ("inner_size calls / same-size peer's small calls", nubo.get("nubo_scheme_inner_size_calls_per_s"),
         bare_same_size.get("scheme_small_calls_per_s"), ">= 0.95"),
        ("1 MiB upload / bare", nubo.get("nubo_scheme_upload_only_MiB_per_s"),
         bare.get("scheme_upload_only_MiB_per_s"), ""),
        ("16 MiB upload / bare", nubo.get("nubo_scheme_upload_16MiB_MiB_per_s"),
         bare_16mib.get("scheme_upload_only_MiB_per_s"), ""),
    ]
    print(f"summary (ratios of medians, NUBO over its peer; {args.rounds} alternating rounds):")
    for title, xs, ys, target in summary:
        value = ratio(xs, ys)
        if value is None:
            continue
        verdict = ""
        if target:
            bound = float(target[3:])
            met = value <= bound if target.startswith("<=") else value >= bound
            verdict = f"  target {target}: {'met' if met else 'NOT met'}"
        print(f"  {title:48s} {value:.2f}{verdict}")
    if errors:
        print("errors:")
        for e in errors:
            print("  " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
