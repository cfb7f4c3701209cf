#!/usr/bin/env python3
"""How long the window is held while a page sends bodies over the 64 MiB limit: the hosted bench page sends them on
one transport (custom scheme or message channel) with a probe call every 20 ms, and reports the probe's p99 and
worst wait. With --flood, the page sends instead what the host must refuse or do: 36 MB texts on window.ipc, 36 MB
bodies of a call the grants refuse, or 30,000-item menu bars. With --trace, the app runs under `perf record`: every stretch of the UI thread between two polls of
its main loop is timed from the poll system calls, and the longest ones are printed with the functions the
samples inside them were in. Prints figures; gates nothing.

Usage: stall.py --nubo BIN --cert PEM --key PEM [--rounds N] [--oversized N] [--trace DIR] [--flood KIND]"""
import argparse
import collections
import os
import re
import statistics
import subprocess
import sys
import time

import bench
import harness


FLOODS = ("relay-flood", "refused-body", "menu-bar")
HEADER = re.compile(r"^\s*(\S.*?)\s+(\d+)/(\d+)\s+([\d.]+):\s+(?:\d+\s+)?(\S+):")


class StallHandler(bench.BenchHandler):
    """The bench fixture, noting when the page asked for its configuration and when it reported (CLOCK_MONOTONIC,
    the clock perf is told to use): the traced window of a run."""
    marks = []

    def do_GET(self):
        if self.path == "/config":
            StallHandler.marks.append(time.monotonic())
        return super().do_GET()

    def do_POST(self):
        if self.path == "/result":
            StallHandler.marks.append(time.monotonic())
        return super().do_POST()


def ui_stretches(data, nubo, window=None):
    """(stretch list [(ms, start, end)], samples [(time, [functions, innermost first])]) of the app's UI thread."""
    script = subprocess.run(["perf", "script", "-i", data, "-F", "comm,pid,tid,time,event,ip,sym"],
                            capture_output=True, text=True, check=False).stdout
    main_tid = None
    stretches, samples = [], []
    last_wake = None
    current = None
    for line in script.splitlines():
        head = HEADER.match(line)
        if not head:
            parts = line.split(None, 1)
            if current is not None and len(parts) == 2:
                current[1].append(parts[1].strip())
            continue
        comm, pid, tid, stamp, event = head.group(1), int(head.group(2)), int(head.group(3)), head.group(4), \
            head.group(5)
        current = None
        if main_tid is None and pid == tid and os.path.basename(nubo).startswith(comm):
            main_tid = tid
        if tid != main_tid:
            continue
        t = float(stamp)
        if window and not window[0] <= t <= window[1]:
            continue
        if event == "syscalls:sys_exit_poll":
            last_wake = t
        elif event == "syscalls:sys_enter_poll":
            if last_wake is not None:
                stretches.append(((t - last_wake) * 1000, last_wake, t))
            last_wake = None
        else:
            current = (t, [])
            samples.append(current)
    return stretches, samples


def describe(stretches, samples, top):
    if not stretches:
        return ["  no UI-thread stretches traced"]
    ms = sorted(s[0] for s in stretches)
    lines = [f"  UI-thread stretches: {len(ms)}, p99 {ms[int(0.99 * (len(ms) - 1))]:.1f} ms, worst {ms[-1]:.1f} ms, "
             f"over 50 ms: {sum(1 for x in ms if x > 50)} (wall time; on a loaded machine partly waiting for a core)"]
    for length, start, end in sorted(stretches, reverse=True)[:top]:
        inside = [chain for t, chain in samples if start <= t <= end]
        # Samples come at 997 Hz of the thread's own processor time.
        lines.append(f"  {length:.1f} ms, about {len(inside) * 1000 / 997:.0f} ms of it on a processor; "
                     "functions by share of samples:")
        counts = collections.Counter()
        for chain in inside:
            for sym in dict.fromkeys(chain):  # each function once per sample: inclusive counts
                counts[sym] += 1
        for sym, n in counts.most_common(14):
            lines.append(f"      {100 * n / max(1, len(inside)):5.1f}%  {sym[:150]}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--nubo", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--oversized", type=int, default=2, help="bodies over the limit per run")
    parser.add_argument("--port", type=int, default=harness.LOOPBACK_PORT)
    parser.add_argument("--trace", default=None, help="folder for perf data: trace the UI thread's stretches")
    parser.add_argument("--dwarf", action="store_true",
                        help="unwind with DWARF (slower, larger files): names the callers of copies in libraries")
    parser.add_argument("--transport", choices=("scheme", "message"), action="append",
                        help="only this transport (may be given twice; default both)")
    parser.add_argument("--flood", choices=FLOODS, action="append",
                        help="instead of bodies over the limit, this flood from the hosted page (may be given more "
                             "than once): a 36 MB text on window.ipc, a 36 MB body of a call the grants refuse, a "
                             "30,000-item menu bar; --oversized gives the items per run")
    parser.add_argument("--menus", type=int, default=30, help="menus of the 30,000-item bar (a divisor of 30,000)")
    parser.add_argument("--top", type=int, default=3, help="longest stretches shown per traced run")
    args = parser.parse_args()

    import tempfile
    env = dict(os.environ, XDG_DATA_HOME=tempfile.mkdtemp(prefix="nubo-stall-data-"), NO_AT_BRIDGE="1")
    for var in ("WAYLAND_DISPLAY", "VELIX_WEBVIEW_AUTOMATION", "VELIX_STARTUP_TRACE"):
        env.pop(var, None)
    figures = {}
    traced = []
    with harness.HttpsFixture(os.path.join(bench.HERE, "page"), args.cert, args.key, args.port, StallHandler):
        for r in range(args.rounds):
            modes = args.flood or [f"{t}-oversized" for t in (args.transport or ("scheme", "message"))]
            for mode in modes:
                bench.BenchState.config = {"mode": mode, "n": 0, "nbig": 0, "oversized": args.oversized,
                                           "menus": args.menus}
                nubo = os.path.abspath(args.nubo)
                data = None
                if args.trace and r == 0:
                    os.makedirs(args.trace, exist_ok=True)
                    data = os.path.join(args.trace, f"{mode}.data")
                    wrapper = os.path.join(args.trace, "traced-nubo")
                    with open(wrapper, "w") as f:
                        # The frequency is the samples' alone: given to all events (-F), it would thin out the
                        # poll events too, and a missed poll merges two stretches or drops one.
                        f.write("#!/bin/sh\nexec perf record -q "
                                + ("--call-graph dwarf,32768 " if args.dwarf else "-g ") + "-e cpu-clock/freq=997/ "
                                "-e syscalls:sys_enter_poll -e syscalls:sys_exit_poll -k CLOCK_MONOTONIC "
                                f"-o '{data}' -- '{nubo}'\n")
                    os.chmod(wrapper, 0o755)
                    nubo = wrapper
                StallHandler.marks = []
                got = bench.run_nubo_page(nubo, env, mode, 600)
                if data:
                    # perf writes its file when the app ends (run_nubo_page ends the whole group).
                    marks = StallHandler.marks
                    traced.append((mode, data, (marks[0], marks[-1]) if len(marks) >= 2 else None))
                for k, v in got.items():
                    try:
                        figures.setdefault(k, []).append(float(v))
                    except ValueError:
                        figures.setdefault(k, []).append(v)
                print(f"round {r + 1}/{args.rounds} {mode}: {got}", file=sys.stderr, flush=True)
    for k in sorted(figures):
        xs = [x for x in figures[k] if isinstance(x, float)]
        if xs:
            print(f"{k:44s} median={statistics.median(xs):g} [{min(xs):g}..{max(xs):g}] n={len(xs)}")
        else:
            print(f"{k:44s} {figures[k]}")
    for mode, data, window in traced:
        print(f"trace of {mode} ({data}), from the page's start to its report:")
        if not os.path.exists(data):
            print("  no perf data was written")
            continue
        stretches, samples = ui_stretches(data, args.nubo, window)
        print("\n".join(describe(stretches, samples, args.top)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
