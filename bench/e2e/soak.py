#!/usr/bin/env python3
"""Soak of the command bridge in the real engine: 100,000 calls from the hosted page, half over the ipc scheme and
half over the message channel (a page whose Content-Security-Policy blocks the ipc scheme), every call checked
against its exact answer, with a probe call on its own timer in the page; besides, greet calls from the local page,
where greet is granted. The calls run in the page in large batches (page/soak.js), several in flight at once. Reads
the UI process's memory after the warm-up block and after every further block. Prints figures; exits non-zero when a
call hangs, answers wrongly, the probe stops answering or the app dies. Runs the e2e build under Xvfb through
WebKitWebDriver (tests/e2e/harness.py); never at the same time as another end-to-end run (one port, one display).

Usage: soak.py --app BIN [--origin https://127.0.0.1:PORT] [--calls 100000] [--block 10000]"""
import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "tests", "e2e")
sys.path.insert(0, E2E)
import harness  # noqa: E402
import webdriver  # noqa: E402
from run_e2e import Page  # noqa: E402

with open(os.path.join(HERE, "page", "soak.js")) as f:
    SOAK_JS = f.read()

IDENTIFIER = "in.nubo.desktop"
PAGES = {"scheme": "/", "message": "/csp-blocks-ipc.html", "local": "velix://localhost/"}

BATCH = """
const config = arguments[0], done = arguments[arguments.length - 1];
window.__soak.batch(config).then(done, (e) => done({error: String((e && e.stack) || e)}));
"""


class SoakFailure(Exception):
    pass


class Runner:
    def __init__(self, args, bed, session):
        self.args = args
        self.bed = bed
        self.page = Page(None, session)
        self.session = session
        self.key = None
        self.expect = None
        self.failures = []
        self.probe_oversized = {}
        self.probe_by_transport = {}
        self.oversized_ms = 0.0
        self.oversized_rounds = {}
        self.failure_count = 0
        self.per_transport = {t: {"calls": 0, "ms": 0.0, "batches": 0} for t in PAGES}
        self.probe = []
        self.counts = {"events": 0, "images": 0, "menus": 0, "oversized": 0, "parked": 0}
        self.at = None

    def url(self, transport):
        path = PAGES[transport]
        return path if "://" in path else self.args.origin + path

    def goto(self, transport):
        """The transport's page as a new document in place of the current one (no history entry), with the
        e2e helpers and the soak script."""
        url = self.url(transport)
        if self.at is None:
            self.session.navigate(url)
        else:
            self.session.execute("window.__soakLeaving = true; location.replace(arguments[0]);", url)

            def arrived():
                try:
                    return self.session.execute("return !window.__soakLeaving && document.readyState === 'complete' "
                                                "&& location.href;") == url
                except webdriver.WebDriverError:
                    return False
            if not harness.wait_for(arrived, 20.0, 0.05):
                raise SoakFailure(f"the page did not move to {url}")
        self.at = transport
        self.session.execute(self.page_helpers())
        self.session.execute(SOAK_JS)

    @staticmethod
    def page_helpers():
        import run_e2e
        return run_e2e.PAGE_HELPERS

    def pid(self):
        return self.page.start.pid()

    def alive(self):
        if not self.page.start.running():
            raise SoakFailure(f"the app is gone (exit status {self.page.start.exit_status(1.0)}); app log:\n"
                              f"{self.page.start.log_tail()}")

    def prepare(self):
        """The run's own expected values. The invoke key never reaches the page or the log, so the cases that
        send raw calls with it are left out."""
        self.goto("scheme")
        self.key = None
        pid = self.pid()
        with open(f"/proc/{pid}/environ", "rb") as f:
            env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        data = env.get(b"XDG_DATA_HOME", b"").decode() or os.path.join(env[b"HOME"].decode(), ".local/share")
        cwd = os.readlink(f"/proc/{pid}/cwd")

        def value(cmd, args=None):
            got = self.page.call(cmd, args)
            if not got.get("ok"):
                raise SoakFailure(f"{cmd}: {got}")
            return got["value"]
        self.expect = {
            "appData": f"{data}/{IDENTIFIER}",
            "resolved": os.path.normpath(cwd + "/b"),
            "outerSize": value("plugin:window|outer_size"),
            "innerPosition": value("plugin:window|inner_position"),
            "outerPosition": value("plugin:window|outer_position"),
            "monitors": value("plugin:window|available_monitors"),
        }

    def batch(self, transport, calls, seed, oversized=0):
        if self.at != transport:
            self.goto(transport)
        config = {"transport": "scheme" if transport == "local" else transport, "local": transport == "local",
                  "calls": calls, "seed": seed, "key": self.key, "expect": self.expect,
                  "deadlineMs": self.args.call_deadline * 1000, "workers": self.args.workers,
                  "probeEveryMs": self.args.probe_every, "probeLimitMs": self.args.call_deadline * 1000,
                  "oversized": oversized, "oversizedRound": self.oversized_rounds.get(transport, 0)}
        try:
            got = self.session.execute_async(BATCH, config, timeout=self.args.batch_timeout + 30)
        except webdriver.DriverTimeout as error:
            self.alive()
            raise SoakFailure(f"a {transport} batch did not end within {self.args.batch_timeout} s: {error}")
        except webdriver.WebDriverError as error:
            self.alive()
            raise SoakFailure(f"a {transport} batch: {error}")
        self.alive()
        if not isinstance(got, dict) or "error" in got:
            raise SoakFailure(f"the {transport} batch script failed: {got}")
        record = self.per_transport[transport]
        record["calls"] += got["calls"]
        record["ms"] += got["elapsedMs"]
        record["batches"] += 1
        for kind, n in got["kinds"].items():
            record.setdefault("kinds", {})[kind] = record.get("kinds", {}).get(kind, 0) + n
        # Probe calls made while an oversized body was on its way are kept apart.
        self.probe_oversized.setdefault(transport, []).extend(got["probe"][:got["oversizedProbes"]])
        self.probe.extend(got["probe"][got["oversizedProbes"]:])
        self.probe_by_transport.setdefault(transport, []).extend(got["probe"][got["oversizedProbes"]:])
        self.oversized_ms += got["oversizedMs"]
        if oversized:
            self.oversized_rounds[transport] = self.oversized_rounds.get(transport, 0) + 1
        for k in ("events", "images", "menus", "oversized", "parked"):
            self.counts[k] += got[k]
        for line in got["failures"] + got["hangs"]:
            self.failures.append(f"{transport}: {line}")
        self.failure_count += got["failureCount"]
        if got["calls"] < calls:
            self.failures.append(f"{transport}: the batch made {got['calls']} of {calls} calls")
        return got


def memory(pid):
    """kB figures of the process: VmRSS, Private_Dirty over all mappings, the [heap] mapping's Private_Dirty, and
    its open file descriptors and threads."""
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "Threads"):
                out[name] = int(rest.split()[0])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                out["Private_Dirty"] = int(line.split()[1])
    heap, in_heap = 0, False
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                in_heap = line.rstrip().endswith("[heap]")
            elif in_heap and line.startswith("Private_Dirty:"):
                heap += int(line.split()[1])
    out["heap"] = heap
    out["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
    return out


def slope(values):
    """Least-squares slope of `values` against their index."""
    n = len(values)
    mean_x, mean_y = (n - 1) / 2, sum(values) / n
    return sum((i - mean_x) * (v - mean_y) for i, v in enumerate(values)) / sum((i - mean_x) ** 2 for i in range(n))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(round(p / 100 * len(ordered) + 0.5)) - 1))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--origin", default=harness.LOOPBACK_ORIGIN)
    parser.add_argument("--calls", type=int, default=100000, help="calls from the hosted page, both transports")
    parser.add_argument("--block", type=int, default=10000, help="calls between two memory readings")
    parser.add_argument("--local-greet", type=int, default=1000,
                        help="greet calls from the local page per block (counted apart: the hosted page is refused)")
    parser.add_argument("--oversized", type=int, default=2, help="bodies over the 64 MiB limit, per transport")
    parser.add_argument("--workers", type=int, default=8, help="calls in flight at once in the page")
    parser.add_argument("--call-deadline", type=float, default=15.0, help="seconds before a call counts as hung")
    parser.add_argument("--probe-every", type=float, default=20.0, help="milliseconds between probe calls")
    parser.add_argument("--batch-timeout", type=float, default=900.0)
    parser.add_argument("--deadline", type=float, default=2400.0, help="seconds for the whole run")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--app-env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the app (a malloc tunable, say)")
    parser.add_argument("--keep-smaps", action="store_true", help="keep /proc/PID/smaps of every reading")
    args = parser.parse_args()
    m = re.fullmatch(r"https://127\.0\.0\.1:(\d+)", args.origin)
    if not m:
        print(f"soak: the hosted origin {args.origin} is not a loopback https origin")
        return 2
    blocks = max(2, args.calls // args.block)
    half = args.block // 2
    harness.require_tools("xvfb-run", "WebKitWebDriver", "openssl", "dbus-daemon", "openbox")

    work = tempfile.mkdtemp(prefix="nubo-soak-")
    cert, key = harness.make_certificate(work)
    bed = harness.Bed(work, os.path.abspath(args.app), cert)
    started = time.monotonic()
    samples = []
    failed = []
    runner = None
    # The oversized bodies go in blocks after the warm-up, spread out.
    oversized_blocks = {1 + (i * (blocks - 1)) // max(1, args.oversized) for i in range(args.oversized)}
    try:
        with harness.HttpsFixture(E2E + "/fixture", cert, key, int(m.group(1))):
            bed.start_bus()
            bed.start_driver()
            extra = dict(item.split("=", 1) for item in args.app_env)
            session = bed.new_session(script_timeout=args.batch_timeout, extra_env=extra)
            runner = Runner(args, bed, session)
            runner.prepare()
            pid = runner.pid()
            print(f"soak: app pid {pid}; {blocks} blocks of {args.block} calls ({half} per transport), "
                  f"{args.workers} in flight, probe every {args.probe_every:g} ms", flush=True)
            for block in range(blocks):
                if time.monotonic() - started > args.deadline:
                    raise SoakFailure(f"the run's deadline of {args.deadline:g} s passed in block {block}")
                t0 = time.monotonic()
                big = 1 if block in oversized_blocks else 0
                for n, transport in enumerate(("scheme", "message")):
                    runner.batch(transport, half, args.seed * 1000 + block * 10 + n, oversized=big)
                if args.local_greet:
                    runner.batch("local", args.local_greet, args.seed * 1000 + block * 10 + 5)
                # Read while the page is idle, on the same document kind every time.
                runner.goto("scheme")
                time.sleep(0.5)
                sample = memory(pid)
                if args.keep_smaps:
                    shutil.copyfile(f"/proc/{pid}/smaps", os.path.join(work, f"smaps-{block:02d}"))
                samples.append(sample)
                label = "warm-up" if block == 0 else f"block {block}"
                print(f"{label:8s} calls={(block + 1) * args.block:6d} VmRSS={sample['VmRSS']} kB "
                      f"Private_Dirty={sample['Private_Dirty']} kB heap={sample['heap']} kB fds={sample['fds']} "
                      f"threads={sample['Threads']}{' (with oversized bodies)' if big else ''} "
                      f"[{time.monotonic() - t0:.1f} s; {runner.failure_count} failures so far]", flush=True)
                if runner.failure_count > 50:
                    raise SoakFailure("more than 50 failures")
    except SoakFailure as error:
        failed.append(str(error))
    except (harness.HarnessError, webdriver.WebDriverError, webdriver.DriverTimeout) as error:
        failed.append(f"harness: {error}")
    except OSError as error:
        # Most often the fixture's port: another end-to-end run holds it.
        failed.append(f"harness: {error} (is another end-to-end run going?)")
    finally:
        bed.close()
    total = time.monotonic() - started

    if runner is not None:
        failed = runner.failures + failed
        print()
        print("transport        calls   seconds  calls/s")
        for transport, record in runner.per_transport.items():
            if record["batches"]:
                seconds = record["ms"] / 1000
                mix = ", ".join(f"{k} {v}" for k, v in sorted(record["kinds"].items(), key=lambda kv: -kv[1]))
                print(f"{transport:14s} {record['calls']:7d} {seconds:9.1f} {record['calls'] / seconds:8.0f}   ({mix})")
        print(f"events received {runner.counts['events']}, images made and closed {runner.counts['images']}, "
              f"menus built and closed {runner.counts['menus']}, oversized bodies {runner.counts['oversized']}, "
              f"parked answers fetched {runner.counts['parked']}")
        if runner.counts["oversized"]:
            print(f"oversized bodies: {runner.counts['oversized']} in {runner.oversized_ms / 1000:.1f} s "
                  f"(not in the calls/s above)")
        for what, values in [("probe (greet every "
                              f"{args.probe_every:g} ms)", runner.probe)] + \
                [(f"  on {t}", v) for t, v in runner.probe_by_transport.items()] + \
                [(f"  on {t} while an oversized body was sent", v) for t, v in runner.probe_oversized.items()]:
            if values:
                print(f"{what}: {len(values)} calls, median {statistics.median(values):.1f} ms, "
                      f"p99 {percentile(values, 99):.1f} ms, worst {max(values):.1f} ms")
    if len(samples) >= 2:
        base = samples[0]
        print()
        print(f"UI process memory (kB) after the warm-up block and after each block of {args.block} calls; the trend "
              f"is the least-squares slope per 10,000 calls")
        for what in ("VmRSS", "Private_Dirty", "heap"):
            steps = [b[what] - a[what] for a, b in zip(samples, samples[1:])]
            print(f"{what:14s} warm-up {base[what]}, then per block {' '.join(f'{s:+d}' for s in steps)}; "
                  f"total after warm-up {samples[-1][what] - base[what]:+d} kB; trend "
                  f"{slope([s[what] for s in samples]) * 10000 / args.block:+.0f} kB per 10,000 calls")
        print(f"fds {base['fds']} → {samples[-1]['fds']}, threads {base['Threads']} → {samples[-1]['Threads']}")
    print(f"total time {total:.0f} s")
    if args.keep_smaps:
        print(f"soak: the memory maps of each reading are in {work}")
        return 1 if failed else 0
    if failed:
        print(f"soak: FAILED ({len(failed)}):")
        for line in failed[:60]:
            print("  " + line)
        print(f"soak: files of this run are in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("soak: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
