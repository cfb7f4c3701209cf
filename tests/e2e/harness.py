"""Test bed for the end-to-end runs: a self-signed https fixture of the hosted app on loopback, a private session
bus (never the user's), Xvfb with a window manager (openbox) and WebKitWebDriver, one wrapper per app start that
records the app's pid and exit status, and cleanup of every process it started. Standard library only."""
import functools
import glob
import http.server
import json
import os
import shlex
import shutil
import signal
import socket
import ssl
import subprocess
import threading
import time

import webdriver


class HarnessError(Exception):
    pass


def _loopback_origin():
    """The hosted origin of the builds that run against the loopback fixture: the hidden `loopback` preset's."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakePresets.json")) as f:
        presets = json.load(f)["configurePresets"]
    return next(p for p in presets if p["name"] == "loopback")["cacheVariables"]["NUBO_HOSTED_ORIGIN"]


LOOPBACK_ORIGIN = _loopback_origin()
LOOPBACK_HOST, _, _port = LOOPBACK_ORIGIN.removeprefix("https://").rpartition(":")
LOOPBACK_PORT = int(_port)


def wait_for(predicate, timeout, interval=0.05):
    """Polls `predicate` until it returns something true or `timeout` seconds pass; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)


def make_certificate(folder, host=LOOPBACK_HOST):
    """A fresh self-signed certificate valid for the IP address `host` only."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
         "-subj", f"/CN={host}", "-addext", f"subjectAltName=IP:{host}"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return cert, key


# A path whose request the fixture ends without an answer: the engine fails the load and shows its error page.
DROPPED_PATH = "/e2e-dropped-connection"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the fixture folder; no caching, so every run sees the files as they are."""

    def do_GET(self):
        if self.path == DROPPED_PATH:
            self.close_connection = True
            return
        super().do_GET()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


class HttpsFixture:
    """The hosted app's stand-in: `root` served over https on 127.0.0.1:`port` in a background thread."""

    def __init__(self, root, cert, key, port, handler=QuietHandler):
        self.server = http.server.ThreadingHTTPServer((LOOPBACK_HOST, port), functools.partial(handler, directory=root))
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.origin = f"https://{LOOPBACK_HOST}:{port}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def kill_group(process, grace=3.0):
    """Ends a process started with its own session, and everything in its process group."""
    if process is None or process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie counts as gone.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


WRAPPER = """#!/bin/sh
# One app start for one WebDriver session: keeps the app's output, pid and exit status for the test.
{setup}"{app}" "$@" >"{log}" 2>&1 &
child=$!
echo "$child" >"{pid}"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
echo "$status" >"{status}.tmp" && mv "{status}.tmp" "{status}"
exit "$status"
"""


SANITIZER_LOG = "sanitizer"


def sanitizer_env(folder, suppressions, whole_stacks=False):
    """Options of a sanitized app: ASan and LSan reports go to files in `folder` (the test looks for them); the
    folder `suppressions` holds lsan.supp and ubsan.supp, which name the system libraries whose reports are not
    ours. Stacks normally end at the first system library (they are built without frame pointers), which is
    enough to tell a library's own leaks from ours. The accessibility bridge's leaks are allocated through GLib
    from D-Bus callbacks, so those stacks show only GLib: `whole_stacks` unwinds them fully (much slower, so
    only for apps started with the bridge on). NUBO_E2E_ASAN_OPTIONS adds options to every start."""
    log = os.path.join(folder, SANITIZER_LOG)
    extra = ":".join(option for option in ("fast_unwind_on_malloc=0" if whole_stacks else "",
                                           os.environ.get("NUBO_E2E_ASAN_OPTIONS", "")) if option)
    return {
        "ASAN_OPTIONS": f"log_path={log}:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
                        + (f":{extra}" if extra else ""),
        "LSAN_OPTIONS": f"suppressions={os.path.join(suppressions, 'lsan.supp')}:print_suppressions=0",
        "UBSAN_OPTIONS": f"print_stacktrace=1:halt_on_error=1:suppressions={os.path.join(suppressions, 'ubsan.supp')}",
    }


class AppStart:
    """The files of one app start: wrapper script, log, pid and exit status."""

    def __init__(self, folder, app, index, extra_env=None, accessible=False, sanitizer_suppressions=None):
        self.dir = os.path.join(folder, f"app-{index}")
        os.makedirs(self.dir)
        self.wrapper = os.path.join(self.dir, "nubo-wrapper.sh")
        self.log = os.path.join(self.dir, "app.log")
        self.pid_file = os.path.join(self.dir, "pid")
        self.status_file = os.path.join(self.dir, "status")
        with open(self.wrapper, "w") as f:
            # The accessibility bridge is off for the driver and its other apps; an accessible start turns it on.
            setup = "unset NO_AT_BRIDGE\n" if accessible else ""
            env = dict(extra_env or {})
            if sanitizer_suppressions:
                env.update(sanitizer_env(self.dir, sanitizer_suppressions, whole_stacks=accessible))
            setup += "".join(f"export {name}={shlex.quote(value)}\n" for name, value in env.items())
            f.write(WRAPPER.format(setup=setup, app=app, log=self.log, pid=self.pid_file, status=self.status_file))
        os.chmod(self.wrapper, 0o755)

    def pid(self):
        try:
            with open(self.pid_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def exit_status(self, timeout=0.0):
        """The app's exit status once it has ended, else None after `timeout` seconds."""
        def read():
            try:
                with open(self.status_file) as f:
                    return f.read().strip()
            except OSError:
                return None
        value = wait_for(read, timeout)
        return int(value) if value else None

    def running(self):
        pid = self.pid()
        return pid is not None and pid_alive(pid)

    def kill(self):
        pid = self.pid()
        if pid is None:
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if not pid_alive(pid):
                return
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                return
            wait_for(lambda: not pid_alive(pid), 3.0)

    def log_tail(self, lines=20):
        try:
            with open(self.log, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""


class Bed:
    """Xvfb + WebKitWebDriver for a whole run, and the app starts made through it."""

    def __init__(self, work_dir, app, cert, tls_host=LOOPBACK_HOST, sanitizer_suppressions=None):
        self.work_dir = work_dir
        self.app = app
        self.sanitizer_suppressions = sanitizer_suppressions
        self.cert = cert
        self.tls_host = tls_host
        self.driver_proc = None
        self.client = None
        self.display_env = {}
        self.starts = []
        self.sessions = []
        self.data_home = os.path.join(work_dir, "xdg-data")
        self.config_home = os.path.join(work_dir, "xdg-config")
        os.makedirs(self.data_home, exist_ok=True)
        os.makedirs(self.config_home, exist_ok=True)
        self.bus_proc = None
        self.bus_address = None
        self.wm_proc = None
        # Xvfb's screen; a test that needs another one sets it and restarts the driver.
        self.screen = "1920x1080x24"
        self.a11y_proc = None
        self.runtime_dir = os.path.join(work_dir, "runtime")

    # --- the private session bus: the app, the driver and the tests' mock services meet there
    def start_bus(self, timeout=10.0):
        # Services the bus starts on demand (the engine asks for the accessibility bus) inherit a runtime folder of
        # this run, so their sockets never meet those of another run by the same user.
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        self.bus_proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir), stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True, text=True)
        line = wait_for(lambda: self.bus_proc.stdout.readline().strip(), timeout)
        if not line:
            raise HarnessError("dbus-daemon did not print its address")
        self.bus_address = line

    def bus_env(self):
        """The environment of a process that talks on the private session bus (a mock service, say)."""
        env = dict(os.environ)
        env.update(self.display_env)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def start_accessibility(self, timeout=10.0):
        """The accessibility bus (at-spi-bus-launcher, which starts at-spi2-registryd) on the private session bus,
        once; apps started with accessible=True register there, and AT-SPI clients with bus_env() find them."""
        if self.a11y_proc is not None:
            return
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.access(launcher, os.X_OK):
            raise HarnessError(f"{launcher} is missing (package at-spi2-core)")
        # Its socket goes in the run's runtime folder: the default one is shared by every run of the same user. When
        # the engine has already had the bus start one, that one answers and this one leaves.
        env = dict(self.bus_env(), XDG_RUNTIME_DIR=self.runtime_dir)
        self.a11y_proc = subprocess.Popen([launcher, "--launch-immediately"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          start_new_session=True)
        probe = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"]
        if not wait_for(lambda: subprocess.run(probe, env=self.bus_env(), capture_output=True).returncode == 0,
                        timeout, 0.2):
            raise HarnessError("the accessibility bus did not come up")

    # --- the display and the driver
    def start_driver(self, timeout=20.0):
        port = free_port()
        info = os.path.join(self.work_dir, "display.info")
        if os.path.exists(info):
            os.remove(info)
        env = dict(os.environ)
        env.update(VELIX_WEBVIEW_AUTOMATION="true", XDG_DATA_HOME=self.data_home, XDG_CONFIG_HOME=self.config_home,
                   NO_AT_BRIDGE="1")
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.pop("WAYLAND_DISPLAY", None)
        script = f'printf "%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" >"{info}"; exec WebKitWebDriver --port={port}'
        self.driver_log = open(os.path.join(self.work_dir, "driver.log"), "ab")
        self.driver_proc = subprocess.Popen(
            ["xvfb-run", "-a", "-s", f"-screen 0 {self.screen}", "sh", "-c", script],
            env=env, stdout=self.driver_log, stderr=subprocess.STDOUT, start_new_session=True)
        self.client = webdriver.Client(port)
        if not wait_for(lambda: self.driver_proc.poll() is None and self.client.ready(), timeout, 0.2):
            raise HarnessError("WebKitWebDriver did not come up under xvfb-run (see driver.log)")
        with open(info) as f:
            display, xauthority = (f.read().splitlines() + ["", ""])[:2]
        self.display_env = {"DISPLAY": display, "XAUTHORITY": xauthority}
        self.start_window_manager()

    def start_window_manager(self):
        """openbox on the run's display, so maximise, focus, frame extents and positions behave as on a desktop."""
        if shutil.which("openbox") is None:
            return
        wm_env = self.x_env()
        if self.bus_address:
            wm_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self.wm_proc = subprocess.Popen(["openbox", "--sm-disable"], env=wm_env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(0.5)  # openbox takes the display's root window before the first app maps its window

    def stop_driver(self):
        if self.wm_proc is not None:
            kill_group(self.wm_proc)
            self.wm_proc = None
        kill_group(self.driver_proc)
        self.driver_proc = None

    def restart_driver(self):
        self.stop_driver()
        self.start_driver()

    # --- sessions: one app start each
    def new_session(self, timeout=40.0, script_timeout=15.0, extra_env=None, accessible=False):
        """A WebDriver session on a new app start; `extra_env` adds variables to that app's environment,
        `accessible` starts it with its accessibility bridge on."""
        if accessible:
            self.start_accessibility()
        start = AppStart(self.work_dir, self.app, len(self.starts), extra_env, accessible,
                         self.sanitizer_suppressions)
        self.starts.append(start)
        caps = {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": start.wrapper, "args": [],
            "certificates": [{"host": self.tls_host, "certificateFile": self.cert}]}}}
        try:
            session = self.client.new_session(caps, timeout=timeout)
        except webdriver.DriverTimeout as error:
            # The driver waits forever for an app that crashed or never allowed automation.
            start.kill()
            self.restart_driver()
            raise HarnessError(f"no WebDriver session within {timeout:g} s; app status "
                               f"{start.exit_status()}; app log:\n{start.log_tail()}") from error
        except webdriver.WebDriverError as error:
            start.kill()
            raise HarnessError(f"no WebDriver session: {error}; app log:\n{start.log_tail()}") from error
        session.start = start
        session.set_script_timeout(script_timeout)
        self.sessions.append(session)
        return session

    def end_session(self, session):
        try:
            session.delete()
        except (webdriver.WebDriverError, webdriver.DriverTimeout, OSError):
            pass
        if isinstance(getattr(session, "start", None), AppStart):
            if session.start.exit_status(timeout=5.0) is None:
                session.start.kill()

    def sanitizer_reports(self):
        """The sanitizer reports the app starts of this run have written so far, as {key: first lines}: ASan and
        LSan write files of their own; UBSan writes to the app's output, one report per "runtime error:" line."""
        reports = {}
        for path in glob.glob(os.path.join(self.work_dir, "app-*", SANITIZER_LOG + ".*")):
            reports[path] = head(path, 40)
        for start in self.starts:
            try:
                with open(start.log, errors="replace") as f:
                    lines = f.readlines()
            except OSError:
                continue
            for number, line in enumerate(lines):
                if "runtime error:" in line:
                    reports[f"{start.log}:{number + 1}"] = "".join(lines[number:number + 30])
        return reports

    def x_env(self):
        env = dict(os.environ)
        env.update(self.display_env)
        return env

    def close(self):
        for session in self.sessions:
            if not session.closed:
                try:
                    session.delete(timeout=5.0)
                except (webdriver.WebDriverError, webdriver.DriverTimeout, OSError):
                    pass
        for start in self.starts:
            start.kill()
        self.stop_driver()
        if self.a11y_proc is not None:
            kill_group(self.a11y_proc)
            self.a11y_proc = None
        if self.bus_proc is not None:
            kill_group(self.bus_proc)
            self.bus_proc = None


def head(path, lines):
    """The first `lines` lines of a text file (for a report in a failure message)."""
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[:lines])
    except OSError as error:
        return f"(unreadable: {error})\n"


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise HarnessError("missing programs: " + ", ".join(missing))
