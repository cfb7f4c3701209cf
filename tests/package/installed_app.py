#!/usr/bin/env python3
"""The installed nubo-desktop as a desktop meets it. Started by WebKitWebDriver under Xvfb and openbox on a private
session bus, it shows one window whose X11 class is the desktop entry's StartupWMClass and whose icon comes from
the installed theme, it answers "deb" for its bundle type, and a second start (not automated) on the same bus
presents that window and ends with status 0. Last line: "N passed, M failed".

Usage: installed_app.py --work-dir DIR [--app /usr/bin/nubo-desktop] [--entry DESKTOP_FILE]"""
import argparse
import configparser
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
import webdriver  # noqa: E402

# The local app page: the shipped hosted origin is not reachable here, and the bundle type is the same anywhere.
LOCAL_PAGE = "velix://localhost/"
INVOKE = """const done = arguments[arguments.length - 1];
window.__VELIX_INTERNALS__.invoke(arguments[0], {}).then((value) => done({value}), (e) => done({error: String(e)}));"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def x(env, *command):
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=30)
    return done.stdout if done.returncode == 0 else ""


def nubo_windows(env, pid=None):
    command = ["xdotool", "search", "--all"] + (["--pid", str(pid)] if pid else []) + ["--name", "^NUBO$"]
    return x(env, *command).split()


def icon_sizes(xprop_line):
    """The sizes in a _NET_WM_ICON value: width, height and width × height pixels, image after image."""
    numbers = [int(n) for n in re.findall(r"\d+", xprop_line.partition(" ")[2])]
    sizes = []
    while len(numbers) >= 2:
        width, height = numbers[0], numbers[1]
        sizes.append((width, height))
        numbers = numbers[2 + width * height:]
    return sizes


class Checks:
    def __init__(self, args, bed, entry):
        self.args = args
        self.bed = bed
        self.entry = entry
        self.session = None
        self.window = None

    def window_with_the_entrys_class(self):
        self.session = self.bed.new_session()
        start = self.session.start
        env = self.bed.x_env()
        windows = harness.wait_for(lambda: nubo_windows(env, start.pid()), 30.0, 0.2)
        check(len(windows) == 1, f"the installed program shows {len(windows)} NUBO windows; {start.log_tail()}")
        self.window = windows[0]
        line = x(env, "xprop", "-id", self.window, "WM_CLASS")
        names = [part.strip().strip('"') for part in line.partition("=")[2].split(",")]
        wanted = self.entry["StartupWMClass"]
        check(names == [wanted, wanted], f"WM_CLASS is {names}; the desktop entry's StartupWMClass is {wanted}")

    def icon_from_the_theme(self):
        check(self.window, "no window")
        icon = self.entry["Icon"]
        check(os.path.exists(f"/usr/share/icons/hicolor/256x256/apps/{icon}.png"),
              f"the theme has no 256 px icon named {icon}, the desktop entry's Icon")
        # The compiled-in icon is 32 px alone; the theme gives the window every size it has.
        sizes = icon_sizes(x(self.bed.x_env(), "xprop", "-id", self.window, "-notype", "-f", "_NET_WM_ICON", "32c",
                             " $0+", "_NET_WM_ICON"))
        check((256, 256) in sizes, f"the window's icons are {sizes}: not the theme's {icon}")

    def bundle_type_is_deb(self):
        check(self.session, "no WebDriver session")
        # The shipped start page is remote: offline, its failing load can still be settling and take the place of
        # a navigation made too early, so the local page is asked for again (a few times) until it is there.
        for _ in range(3):
            self.session.navigate(LOCAL_PAGE)
            current = self.session.url()
            if current.rstrip("/") == LOCAL_PAGE.rstrip("/"):
                break
            time.sleep(1.0)
        check(current.rstrip("/") == LOCAL_PAGE.rstrip("/"), f"the page is {current!r}, not {LOCAL_PAGE}")
        answer = self.session.execute_async(INVOKE, "plugin:app|bundle_type")
        check(answer == {"value": "deb"}, f"plugin:app|bundle_type answered {answer!r}, expected \"deb\"")

    def second_start_presents_the_first(self):
        check(self.window, "no window")
        env = self.bed.bus_env()
        env.pop("VELIX_WEBVIEW_AUTOMATION", None)
        env.update(XDG_DATA_HOME=self.bed.data_home, XDG_CONFIG_HOME=self.bed.config_home, NO_AT_BRIDGE="1")
        try:
            done = subprocess.run([self.args.app], env=env, capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the second start is still running after 30 s") from None
        check(done.returncode == 0, f"the second start ended with {done.returncode}: {done.stderr.strip()[-500:]}")
        check(self.session.start.running(), "the first start ended")
        windows = nubo_windows(self.bed.x_env())
        check(windows == [self.window], f"NUBO windows {windows}, expected only the first start's {self.window}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="/usr/bin/nubo-desktop")
    parser.add_argument("--entry", default="/usr/share/applications/in.nubo.desktop.desktop")
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    harness.require_tools("xvfb-run", "WebKitWebDriver", "dbus-daemon", "openbox", "xdotool", "xprop", "openssl")
    parser_ini = configparser.ConfigParser(interpolation=None)
    parser_ini.optionxform = str
    parser_ini.read(args.entry)
    entry = parser_ini["Desktop Entry"]

    shutil.rmtree(args.work_dir, ignore_errors=True)
    os.makedirs(args.work_dir)
    cert, _ = harness.make_certificate(args.work_dir)
    bed = harness.Bed(args.work_dir, args.app, cert)
    checks = Checks(args, bed, entry)
    passed = failed = 0
    try:
        bed.start_bus()
        bed.start_driver()
        for name in ("window_with_the_entrys_class", "icon_from_the_theme", "bundle_type_is_deb",
                     "second_start_presents_the_first"):
            try:
                getattr(checks, name)()
                passed += 1
                print(f"ok   {name}", flush=True)
            except (Failure, harness.HarnessError, webdriver.WebDriverError, webdriver.DriverTimeout, OSError) as error:
                failed += 1
                print(f"FAIL {name}: {error}", flush=True)
    finally:
        bed.close()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
