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


class BenchHandler(harness.QuietHandler):
    def do_GET(self):
        if self.path == "/config":
            return self.answer(json.dumps(BenchState.config).encode(), "application/json")
        if self.path == "/" and BenchState.config["mode"] == "startup":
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


def run_nubo_startup(nubo, env, timeout):
    BenchState.config = dict(BenchState.config, mode="startup")
    before = BenchState.root_requests
    env = dict(env, VELIX_STARTUP_TRACE="1")
    got = run_process(["sh", "-c", 'BENCH_T0=$(date +%s%N) exec "$0"', nubo], env, timeout)
    if BenchState.root_requests == before:
        got["error"] = "the hosted page was never requested (the first load failed)"
    return got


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
            add(bare, run_process([args.bare, "scheme", str(args.n), str(args.nbig)], env, 300), "bare scheme")
            add(nubo, run_nubo_page(args.nubo, env, "scheme", 300), "nubo scheme")
            if args.bare_16mib:
                # Its small calls are not reported; only its 16 MiB transfers count.
                got = run_process([args.bare_16mib, "scheme", "20", str(args.nbig16)], env, 300)
                # Its page counts each transfer as 1 MiB.
                if "scheme_upload_only_MiB_per_s" in got:
                    got["scheme_upload_only_MiB_per_s"] = str(16 * float(got["scheme_upload_only_MiB_per_s"]))
                add(bare_16mib, got, "bare 16 MiB scheme")
            if args.only_scheme:
                print(f"round {r + 1}/{args.rounds} done in {time.monotonic() - t0:.0f} s", file=sys.stderr, flush=True)
                continue
            add(bare, run_process([args.bare, "message", str(args.n)], env, 300), "bare message")
            add(nubo, run_nubo_page(args.nubo, env, "message", 300), "nubo message")
            add(bare, run_process(["sh", "-c", 'BENCH_T0=$(date +%s%N) exec "$0" startup', bare_path], env, 120),
                "bare startup")
            add(nubo, run_nubo_startup(args.nubo, env, 120), "nubo startup")
            if args.bare_https:
                got = run_process(["sh", "-c", 'BENCH_T0=$(date +%s%N) exec "$0" https "$1"',
                                   os.path.abspath(args.bare_https), f"https://{harness.LOOPBACK_HOST}:{args.port}/"],
                                  dict(env, BARE_TLS="allow:" + os.path.abspath(args.cert)), 120)
                add(bare_https, {k: v for k, v in got.items() if k.startswith("startup_") or k == "error"},
                    "bare https startup")
            if args.bare_same_size:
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
                       ("UI process peak RSS (VmHWM), kB", "startup_ui_hwm_kb")):
        n, b = med(nubo.get(key, [])), med(bare_https.get(key, []))
        if b:
            print(f"{title + ' (https peer)':36s} nubo={n:g} bare_https={b:g} [{min(bare_https[key]):g}.."
                  f"{max(bare_https[key]):g}] ratio_nubo_over_bare_https={n / b:.2f}")
    if errors:
        print("errors:")
        for e in errors:
            print("  " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
