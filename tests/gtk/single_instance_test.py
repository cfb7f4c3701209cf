#!/usr/bin/env python3
"""One NUBO per session: starts of nubo-desktop on private session buses, under the X server this runs on (run it
with xvfb-run) and openbox. A later start presents the running window and ends with status 0; of two racing
starts one remains; an automated start owns the name but never hands over; without a session bus every start
runs on its own. The window carries the desktop entry's X11 class. Last line: "N passed, M failed".

Usage: single_instance_test.py APP"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

APP_ID = "in.nubo.desktop"
START_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def x(*command):
    """Output of an X client; empty when it finds nothing."""
    done = subprocess.run(command, capture_output=True, text=True, timeout=20)
    return done.stdout if done.returncode == 0 else ""


def nubo_windows(pid=None):
    """Ids of the toplevel windows titled NUBO, of one process or of all."""
    command = ["xdotool", "search", "--all"] + (["--pid", str(pid)] if pid else []) + ["--name", "^NUBO$"]
    return x(*command).split()


def viewable(window):
    return "Map State: IsViewable" in x("xwininfo", "-id", window)


def wm_class(window):
    # WM_CLASS(STRING) = "instance", "class"
    line = x("xprop", "-id", window, "WM_CLASS")
    return [part.strip().strip('"') for part in line.partition("=")[2].split(",")]


class Session:
    """A private session bus (or none) and a profile folder; every app start made here, ended on close."""

    def __init__(self, app, bus=True):
        self.app = app
        self.folder = tempfile.mkdtemp(prefix="nubo-single-")
        self.bus = None
        self.starts = []
        self.env = dict(os.environ)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "VELIX_WEBVIEW_AUTOMATION", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update(XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(self.folder, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                        XDG_CACHE_HOME=os.path.join(self.folder, "cache"), NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        if bus:
            self.bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True, text=True)
            address = harness.wait_for(lambda: self.bus.stdout.readline().strip(), 10.0)
            check(address, "dbus-daemon printed no address")
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start(self, automated=False):
        env = dict(self.env)
        if automated:
            env["VELIX_WEBVIEW_AUTOMATION"] = "true"
        log = open(os.path.join(self.folder, f"app-{len(self.starts)}.log"), "wb")
        process = subprocess.Popen([self.app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        process.log = log.name
        self.starts.append(process)
        return process

    def window_of(self, process):
        """The one NUBO window of `process`, once it is shown."""
        windows = harness.wait_for(lambda: process.poll() is None and nubo_windows(process.pid), START_TIMEOUT, 0.2)
        check(windows, f"process {process.pid} showed no NUBO window (status {process.poll()}); {tail(process)}")
        check(len(windows) == 1, f"process {process.pid} shows {len(windows)} NUBO windows")
        harness.wait_for(lambda: viewable(windows[0]), 10.0, 0.1)
        return windows[0]

    def exit_status(self, process, timeout=EXIT_TIMEOUT):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        for process in self.starts:
            harness.kill_group(process)
        harness.kill_group(self.bus)
        shutil.rmtree(self.folder, ignore_errors=True)


def tail(process):
    with open(process.log, errors="replace") as f:
        return "app log:\n" + "".join(f.readlines()[-15:])


def one_window_left(owner):
    """After a hand-over: the owner's window is the only NUBO window, also a moment later."""
    time.sleep(1.0)
    windows = nubo_windows()
    check(windows == [owner], f"NUBO windows {windows}, expected only {owner}")


# ----------------------------------------------------------------------------------------------------- cases
def later_start_presents_the_running_window(session):
    first = session.start()
    window = session.window_of(first)
    check(wm_class(window) == [APP_ID, APP_ID], f"WM_CLASS is {wm_class(window)}, expected {APP_ID} twice")
    # Minimised, so presenting it shows in its map state.
    x("xdotool", "windowminimize", window)
    check(harness.wait_for(lambda: not viewable(window), 5.0, 0.1), "the window did not minimise")
    second = session.start()
    status = session.exit_status(second)
    check(status == 0, f"the second start ended with {status}, expected 0; {tail(second)}")
    with open(second.log, errors="replace") as f:
        printed = f.read()
    check(printed == "", f"the start that handed over printed {printed!r}")
    check(first.poll() is None, "the first start ended")
    check(harness.wait_for(lambda: viewable(window), 10.0, 0.1), "the running window was not presented")
    one_window_left(window)


def racing_starts_leave_one(session):
    starts = [session.start(), session.start()]
    ended = harness.wait_for(lambda: [p for p in starts if p.poll() is not None], START_TIMEOUT, 0.1)
    check(len(ended) == 1, f"{len(ended)} of two racing starts ended, expected one")
    check(ended[0].returncode == 0, f"the start that handed over ended with {ended[0].returncode}; {tail(ended[0])}")
    owner = next(p for p in starts if p is not ended[0])
    one_window_left(session.window_of(owner))


def automated_start_owns_the_name(session):
    first = session.start(automated=True)
    window = session.window_of(first)
    second = session.start()
    status = session.exit_status(second)
    check(status == 0, f"the start after an automated one ended with {status}, expected 0; {tail(second)}")
    one_window_left(window)


def automated_start_never_hands_over(session):
    session.window_of(session.start())
    automated = session.start(automated=True)
    session.window_of(automated)
    check(len(nubo_windows()) == 2, f"NUBO windows {nubo_windows()}, expected the two starts' windows")


def without_a_bus_every_start_runs(session):
    first, second = session.start(), session.start()
    session.window_of(first)
    session.window_of(second)
    check(first.poll() is None and second.poll() is None, "a start ended without a session bus")


CASES = [
    (later_start_presents_the_running_window, True),
    (racing_starts_leave_one, True),
    (automated_start_owns_the_name, True),
    (automated_start_never_hands_over, True),
    (without_a_bus_every_start_runs, False),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    harness.require_tools("dbus-daemon", "openbox", "xdotool", "xprop", "xwininfo")
    check(os.environ.get("DISPLAY"), "no DISPLAY: run this under xvfb-run")
    # A window manager, so minimising and presenting behave as on a desktop.
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          start_new_session=True)
    time.sleep(0.5)
    passed = failed = 0
    try:
        for case, bus in CASES:
            session = None
            try:
                session = Session(os.path.abspath(argv[1]), bus=bus)
                case(session)
                passed += 1
                print(f"ok   {case.__name__}", flush=True)
            except Failure as error:
                failed += 1
                print(f"FAIL {case.__name__}: {error}", flush=True)
            finally:
                if session is not None:
                    session.close()
    finally:
        harness.kill_group(wm)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
