#!/usr/bin/env python3
"""The notification service in the real engine: "notify" calls per second from the hosted page on the custom scheme,
beside greet (from the local page, where it is granted) and a granted call that answers at once; and notifications
delivered per second to a notification server on a private session bus (tests/e2e/desktop_mocks.py, whose own
speed bounds that figure). Runs the e2e build under Xvfb through WebKitWebDriver, as the end-to-end tests do.
Prints figures; asserts nothing.

Usage: services_bench.py --app BIN [--origin https://127.0.0.1:PORT] [--n 2000] [--burst 2000] [--rounds 3]"""
import argparse
import json
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "tests", "e2e")
sys.path.insert(0, E2E)
import harness  # noqa: E402

# Sequential round trips of one command, timed in the page after a warm-up.
SEQUENTIAL = """
const [cmd, args, n] = arguments, done = arguments[arguments.length - 1];
const invoke = window.__VELIX_INTERNALS__.invoke;
(async () => {
  for (let i = 0; i < 20; i++) await invoke(cmd, args);
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await invoke(cmd, args);
  return (n * 1000) / (performance.now() - t0);
})().then(done, (e) => done('error: ' + e));
"""

# A burst of notify calls sent together; resolves when every answer is in.
BURST = """
const [n, tag] = arguments, done = arguments[arguments.length - 1];
const invoke = window.__VELIX_INTERNALS__.invoke;
const t0 = performance.now();
Promise.all(Array.from({length: n}, (_, i) =>
    invoke('plugin:notification|notify', {options: {title: tag, body: 'n' + i}})))
  .then(() => done((n * 1000) / (performance.now() - t0)), (e) => done('error: ' + e));
"""


def start_server(bed, record):
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(E2E, "desktop_mocks.py"), "--record", record,
                             "--notifications"], env=bed.bus_env(), stdout=subprocess.PIPE, text=True,
                            start_new_session=True)
    ready, _, _ = select.select([proc.stdout], [], [], 10.0)
    if not ready or proc.stdout.readline().strip() != "ready":
        harness.kill_group(proc)
        raise harness.HarnessError("the notification server stand-in did not start")
    return proc


def notify_times(record, tag):
    """The stand-in's clock at each Notify call titled `tag`."""
    with open(record) as f:
        calls = [json.loads(line) for line in f if line.endswith("\n")]
    return [c["t"] for c in calls if c["method"] == "Notify" and c["args"][3] == tag]


def figure(value, what):
    if isinstance(value, str):
        raise harness.HarnessError(f"{what}: {value}")
    return float(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True)
    parser.add_argument("--origin", default=harness.LOOPBACK_ORIGIN)
    parser.add_argument("--n", type=int, default=2000)
    parser.add_argument("--burst", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    port = int(re.fullmatch(r"https://127\.0\.0\.1:(\d+)", args.origin).group(1))
    harness.require_tools("xvfb-run", "WebKitWebDriver", "openssl", "dbus-daemon")

    work = tempfile.mkdtemp(prefix="nubo-services-bench-")
    cert, key = harness.make_certificate(work)
    record = os.path.join(work, "bus-calls.jsonl")
    bed = harness.Bed(work, os.path.abspath(args.app), cert)
    figures = {}
    server = None
    try:
        with harness.HttpsFixture(os.path.join(E2E, "fixture"), cert, key, port):
            bed.start_bus()
            server = start_server(bed, record)
            bed.start_driver()
            session = bed.new_session(script_timeout=300)
            for r in range(args.rounds):
                got = {}
                session.navigate("velix://localhost/")
                got["greet_local_calls_per_s"] = session.execute_async(SEQUENTIAL, "greet", {"name": "Ada"}, args.n)
                session.navigate(args.origin + "/")
                got["is_permission_granted_calls_per_s"] = session.execute_async(
                    SEQUENTIAL, "plugin:notification|is_permission_granted", {}, args.n)
                got["notify_calls_per_s"] = session.execute_async(
                    SEQUENTIAL, "plugin:notification|notify", {"options": {"title": f"seq{r}"}}, args.n)
                tag = f"burst{r}"
                got["notify_burst_answers_per_s"] = session.execute_async(BURST, args.burst, tag)
                times = harness.wait_for(lambda: len(notify_times(record, tag)) >= args.burst and
                                         notify_times(record, tag), 120.0, 0.2) or notify_times(record, tag)
                if len(times) < args.burst:
                    raise harness.HarnessError(f"{len(times)} of {args.burst} notifications reached the server")
                got["notify_burst_delivered_per_s"] = (len(times) - 1) / (times[-1] - times[0])
                for k, v in got.items():
                    figures.setdefault(k, []).append(figure(v, k))
                print(f"round {r + 1}/{args.rounds}: " + " ".join(f"{k}={figure(v, k):.0f}" for k, v in got.items()),
                      file=sys.stderr, flush=True)
    finally:
        bed.close()
        harness.kill_group(server)
    print(f"rounds={args.rounds} n={args.n} burst={args.burst}")
    for k, xs in figures.items():
        print(f"{k:36s} median={statistics.median(xs):.0f} min={min(xs):.0f} max={max(xs):.0f}")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
