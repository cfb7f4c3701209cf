#!/usr/bin/env python3
"""Smoke test of nubo-desktop on Wayland: a headless Weston, the app on it (GDK_BACKEND=wayland) driven by
WebKitWebDriver against the loopback https fixture. The app starts, the page loads, a bridge call answers, the
window is 1360 x 860 with the application id in.nubo.desktop, a page-built context menu asked for by a bridge call
is answered (a headless Weston has no seat, so the popup itself cannot show), and a second start hands over to
the first. Last line: "wayland: N passed, M failed".

Usage: wayland_smoke.py --app BIN --origin https://127.0.0.1:PORT --work-dir DIR"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import webdriver  # noqa: E402
from e2e_registry import Failure, check, equal  # noqa: E402
from run_e2e import Page  # noqa: E402
from weston import Weston  # noqa: E402

APP_ID = "in.nubo.desktop"
# Where the client's protocol log (WAYLAND_DEBUG=client) names the window's application id.
SET_APP_ID = re.compile(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)')


class WaylandBed(harness.Bed):
    """The bed with WebKitWebDriver and the apps on Weston instead of Xvfb."""

    def __init__(self, weston, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.weston = weston

    def start_driver(self, timeout=20.0):
        port = harness.free_port()
        env = dict(os.environ)
        for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update(self.weston.env())
        env.update(VELIX_WEBVIEW_AUTOMATION="true", XDG_DATA_HOME=self.data_home, XDG_CONFIG_HOME=self.config_home,
                   NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        self.driver_env = env
        self.driver_log = open(os.path.join(self.work_dir, "driver.log"), "ab")
        self.driver_proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=self.driver_log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        self.client = webdriver.Client(port)
        if not harness.wait_for(lambda: self.driver_proc.poll() is None and self.client.ready(), timeout, 0.2):
            raise harness.HarnessError("WebKitWebDriver did not come up (see driver.log)")
        self.display_env = {}


def log_text(start):
    try:
        with open(start.log, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def smoke(bed, origin, failures):
    """The cases, in order, on one app start; each failure is recorded and the next case still runs."""
    session = bed.new_session(extra_env={"WAYLAND_DEBUG": "client"})
    page = Page(None, session)

    def case(name, body):
        t0 = time.monotonic()
        try:
            body()
            print(f"ok   {name} ({time.monotonic() - t0:.1f} s)")
        except (Failure, harness.HarnessError, webdriver.WebDriverError, webdriver.DriverTimeout) as error:
            failures.append(name)
            print(f"FAIL {name}: {error}")
        except Exception:
            failures.append(name)
            print(f"FAIL {name}: harness error\n{traceback.format_exc()}")
        sys.stdout.flush()

    def loads_and_answers():
        page.open(origin + "/")
        equal(page.call("plugin:event|emit", {"event": "wayland-smoke", "payload": None}),
              {"ok": True, "value": None}, "a bridge call")

    def size_and_app_id():
        equal(page.call("plugin:window|inner_size"), {"ok": True, "value": {"width": 1360, "height": 860}},
              "inner_size")
        ids = SET_APP_ID.findall(log_text(page.start))
        check(ids, "the client never set an application id (no set_app_id in its protocol log)")
        equal(ids[-1], APP_ID, "the toplevel's application id")

    def context_menu():
        page.js("""window.__smokePicks = [];
            window.__smokeChannel = new window.__VELIX__.core.Channel((id) => window.__smokePicks.push(id));
            return true;""")
        handler = page.js("return `__CHANNEL__:${window.__smokeChannel.id}`;")
        made = page.call("plugin:menu|new", {"kind": "Menu", "handler": handler,
                                              "options": {"items": [{"id": "w-copy", "text": "Copy"}]}})
        check(made.get("ok"), f"plugin:menu|new: {made}")
        shown = page.call("plugin:menu|popup", {"rid": made["value"][0], "kind": "Menu",
                                                 "at": {"Logical": {"x": 200, "y": 150}}, "window": None})
        equal(shown, {"ok": True, "value": None}, "plugin:menu|popup")
        # Weston's headless backend has no seat: no input device, so nothing to grab for a popup, and GTK shows
        # none (the X11 end-to-end tests open, pick and dismiss context menus). What holds here: the call answers
        # and the app goes on answering.
        equal(page.call("plugin:event|emit", {"event": "after-popup", "payload": None}),
              {"ok": True, "value": None}, "a bridge call after the popup")
        equal(page.js("return window.__smokePicks;"), [], "menu picks without a click")

    def second_start_hands_over():
        env = dict(bed.driver_env)
        env.pop("VELIX_WEBVIEW_AUTOMATION", None)
        second = subprocess.run([bed.app], env=env, capture_output=True, text=True, timeout=60)
        equal(second.returncode, 0, f"the second start's exit status (stderr: {second.stderr[-400:]!r})")
        # The first is still there and answering.
        equal(page.call("plugin:event|emit", {"event": "after-second-start", "payload": None}),
              {"ok": True, "value": None}, "a bridge call after the second start")

    case("wayland_app_starts_loads_and_answers", loads_and_answers)
    case("wayland_window_size_and_app_id", size_and_app_id)
    case("wayland_context_menu_call_answers", context_menu)
    case("wayland_second_start_hands_over", second_start_hands_over)
    bed.end_session(session)
    return 4


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True)
    parser.add_argument("--origin", default=harness.LOOPBACK_ORIGIN)
    parser.add_argument("--work-dir", default=None)
    args = parser.parse_args()
    harness.require_tools("weston", "WebKitWebDriver", "openssl", "dbus-daemon")
    m = re.fullmatch(r"https://127\.0\.0\.1:(\d+)", args.origin)
    if not m or not os.access(args.app, os.X_OK):
        print(f"wayland: needs an executable app and a loopback https origin (got {args.app}, {args.origin})")
        print("wayland: 0 passed, 1 failed")
        return 1
    base = args.work_dir or tempfile.gettempdir()
    os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="wayland-", dir=base)
    cert, key = harness.make_certificate(work)
    failures = []
    total = 1
    weston = Weston(work)
    bed = WaylandBed(weston, work, os.path.abspath(args.app), cert)
    try:
        with harness.HttpsFixture(os.path.join(HERE, "fixture"), cert, key, int(m.group(1))):
            weston.start()
            bed.start_bus()
            bed.start_driver()
            total = smoke(bed, args.origin, failures)
    except (harness.HarnessError, webdriver.WebDriverError, webdriver.DriverTimeout) as error:
        print(f"wayland: {error}")
        failures.append("harness")
    finally:
        bed.close()
        weston.stop()
    if not failures and not os.environ.get("E2E_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"wayland: files of this run are in {work}")
    print(f"wayland: {max(total - len(failures), 0)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
