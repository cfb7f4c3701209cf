#!/usr/bin/env python3
"""Document start-up cost of the injected page scripts, readable against minified: alternating runs of two builds of
nubo-desktop (the same configuration, one embedding the readable scripts and one the minified ones) on a loopback
https fixture. Each run loads a chain of documents in one process; each document reports the time from its first
response byte to its first head script (the injected document-start scripts run in between) and its time to
DOMContentLoaded. The first document of a process and the later ones are reported apart (the later ones may reuse
the engine's compiled code). The last document also times the engine compiling and running each form of the script
library. Prints medians with [min..max] over all runs; gates nothing.

Usage: document_start.py --readable BIN --minified BIN --cert PEM --key PEM --library-readable JS
                         --library-minified JS [--rounds N] [--documents N] [--port P]"""
import argparse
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
from bench import BenchHandler, parse  # noqa: E402

with open(os.path.join(HERE, "page", "document_start.js"), encoding="utf-8") as _script:
    PAGE_SCRIPT = _script.read()


def page(documents):
    """The page: its script inline, so DOMContentLoaded waits for no other request."""
    return ("<!doctype html><html><head><meta charset=\"utf-8\"><title>document start</title>"
            f"<script>window.benchHeadScript = performance.now(); window.benchDocuments = {documents};</script>"
            f"</head><body><p>document start</p><script>{PAGE_SCRIPT}</script></body></html>").encode()


class State:
    documents = 1
    libraries = {}
    reports = queue.Queue()


class Handler(BenchHandler):
    def do_GET(self):
        path = self.path.partition("?")[0]
        if path == "/":
            return self.answer(page(State.documents), "text/html; charset=utf-8")
        if path.startswith("/library/") and path.removeprefix("/library/") in State.libraries:
            return self.answer(State.libraries[path.removeprefix("/library/")], "text/javascript; charset=utf-8")
        self.send_error(404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0)).decode(errors="replace")
        if self.path == "/result":
            State.reports.put(body)
        self.answer(b"ok", "text/plain")


def run(binary, env, documents, timeout):
    """One process through a chain of documents: the documents' reports in order, or {"error": ...} last."""
    State.documents = documents
    while not State.reports.empty():
        State.reports.get_nowait()
    proc = subprocess.Popen(["xvfb-run", "-a", binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    reports = []
    deadline = time.monotonic() + timeout
    try:
        while True:
            try:
                got = parse(State.reports.get(timeout=max(0.1, deadline - time.monotonic())))
            except queue.Empty:
                return reports + [{"error": f"no report within {timeout} s (exit status {proc.poll()})"}]
            reports.append(got)
            if "page_error" in got:
                return reports + [{"error": got["page_error"]}]
            if got.get("velix_library_present") != "1":
                return reports + [{"error": "the page has no script library: not a NUBO page"}]
            if "done" in got:
                return reports
    finally:
        harness.kill_group(proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("--readable", "--minified", "--cert", "--key", "--library-readable", "--library-minified"):
        parser.add_argument(name, required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--documents", type=int, default=20)
    parser.add_argument("--port", type=int, default=harness.LOOPBACK_PORT)
    args = parser.parse_args()
    for form in ("readable", "minified"):
        with open(getattr(args, f"library_{form}"), "rb") as handle:
            State.libraries[f"{form}.js"] = handle.read()

    env = dict(os.environ, XDG_DATA_HOME=tempfile.mkdtemp(prefix="nubo-bench-data-"), NO_AT_BRIDGE="1")
    for var in ("WAYLAND_DISPLAY", "VELIX_WEBVIEW_AUTOMATION", "VELIX_STARTUP_TRACE", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(var, None)
    figures = {}  # (form, figure) -> values
    per_run = {}  # (form, figure) -> the median of each run, in run order (for paired ratios)
    errors = []

    def add(form, key, value):
        figures.setdefault((form, key), []).append(float(value))

    binaries = {"readable": args.readable, "minified": args.minified}
    with harness.HttpsFixture(os.path.join(HERE, "page"), args.cert, args.key, args.port, Handler):
        # Warm-up (discarded): profile folders, font caches, the fixture's first TLS handshakes.
        for binary in binaries.values():
            run(binary, env, 1, 120)
        for r in range(args.rounds):
            t0 = time.monotonic()
            # Alternate which form goes first, so a drift in the machine's load does not favour one.
            for form in (("readable", "minified") if r % 2 == 0 else ("minified", "readable")):
                reports = run(binaries[form], env, args.documents, 300)
                run_values = {}
                for got in reports:
                    if "error" in got:
                        errors.append(f"{form}, round {r + 1}: {got['error']}")
                        continue
                    which = "first" if got["doc"] == "1" else "later"
                    for key, value in ((f"{which}: first head script after response start, ms",
                                        got["first_head_script_after_response_start_ms"]),
                                       (f"{which}: DOMContentLoaded, ms", got["dom_content_loaded_ms"])):
                        add(form, key, value)
                        run_values.setdefault((form, key), []).append(float(value))
                    for key, value in got.items():
                        if key.startswith("library_"):
                            add("engine", key, value)
                    # Both library forms are timed in the same process, in turns: a paired ratio per process.
                    if "library_readable_evaluate_ms" in got and float(got["library_readable_evaluate_ms"]):
                        add("engine", "library_paired_ratio", float(got["library_minified_evaluate_ms"]) /
                            float(got["library_readable_evaluate_ms"]))
                for key, values in run_values.items():
                    per_run.setdefault(key, []).append(statistics.median(values))
            print(f"round {r + 1}/{args.rounds} done in {time.monotonic() - t0:.0f} s", file=sys.stderr, flush=True)

    def show(values):
        return f"{statistics.median(values):g} [{min(values):g}..{max(values):g}] (n={len(values)})"

    print(f"rounds={args.rounds} documents per run={args.documents}")
    keys = sorted({key for form, key in figures if form != "engine"})
    for key in keys:
        readable, minified = figures.get(("readable", key), []), figures.get(("minified", key), [])
        if readable and minified:
            ratio = statistics.median(minified) / statistics.median(readable) if statistics.median(readable) else 0
            # Each round runs both forms next to each other in time: the median of the rounds' ratios.
            pairs = list(zip(per_run.get(("readable", key), []), per_run.get(("minified", key), [])))
            paired = statistics.median(m / r for r, m in pairs) if pairs and all(r for r, _ in pairs) else None
            paired_text = f" paired={paired:.2f}" if paired is not None else ""
            print(f"{key:52s} readable={show(readable)} minified={show(minified)} ratio={ratio:.2f}{paired_text}")
    for form in ("readable", "minified"):
        size = figures.get(("engine", f"library_{form}_bytes"), [])
        time_ms = figures.get(("engine", f"library_{form}_evaluate_ms"), [])
        if size and time_ms:
            print(f"{'library ' + form + ', compile and run in the engine, ms':52s} {show(time_ms)} "
                  f"({size[0]:g} bytes)")
    ratios = figures.get(("engine", "library_paired_ratio"), [])
    if ratios:
        print(f"{'library, minified over readable in the same process':52s} {show(ratios)}")
    if errors:
        print("errors:")
        for error in errors:
            print("  " + error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
