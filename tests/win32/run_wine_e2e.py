#!/usr/bin/env python3
"""End-to-end checks of the Windows programs under Wine, read through the window system by a driver program.

Starts Xvfb on a free display and a throwaway Wine prefix, then:
  (a) the shipped program without a WebView2 runtime shows the missing-runtime task dialog with its text; pressing
      its OK button ends the program with status 101;
  (b) a second start of the shipped program, while the first one runs (its window shown, minimized, its
      missing-runtime dialog open), brings that window forward, restored and in the foreground, and exits with
      status 0 without a dialog of its own;
  (c) a fatal start-up failure (the web view data folder cannot be made: a file holds its name) shows a task dialog
      titled "NUBO" with the very line written to stderr; after OK the program exits with status 101;
  (d) the test build shows the `main` window (class, title, client size at 96 DPI, minimum size) and keeps it open
      on a close request while the page's window-targeted listener vetoes it; a second request closes it and the
      program exits with status 0.
Prints one line per check and "N passed, M failed"; exits 1 when a check failed.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
DIALOG_PARTS = [
    "Could not find the WebView2 Runtime.",
    "Make sure it is installed or download it from ",
    DOWNLOAD_PAGE,
    "You may have it installed on another user account, but it is not available for this one.",
]
DIALOG_CONTENT = (
    "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
    f'<A HREF="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</A>\n\n'
    "You may have it installed on another user account, but it is not available for this one."
)


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, condition, name, detail=""):
        if condition:
            self.passed += 1
            print(f"ok - {name}", flush=True)
        else:
            self.failed += 1
            print(f"not ok - {name}" + (f": {detail}" if detail else ""), flush=True)


def free_display():
    for number in range(90, 400):
        if not Path(f"/tmp/.X{number}-lock").exists() and not Path(f"/tmp/.X11-unix/X{number}").exists():
            return number
    raise RuntimeError("no free X display number")


def start_xvfb():
    for _ in range(5):
        number = free_display()
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if Path(f"/tmp/.X11-unix/X{number}").exists():
                return xvfb, f":{number}"
            if xvfb.poll() is not None:
                break  # another run took that number between the look and the start
            time.sleep(0.1)
        if xvfb.poll() is None:
            xvfb.terminate()
            xvfb.wait()
    raise RuntimeError("Xvfb did not start")


def run_driver(wine, driver, env, command, timeout_ms, *extra):
    # Files, not pipes: a Wine service that the driver's start brings up inherits its output and lives on, and a
    # pipe would stay open until that service ends.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            result = subprocess.run([wine, driver, command, str(timeout_ms), *extra], env=env, stdout=out, stderr=err,
                                    timeout=timeout_ms / 1000 + 60)
        except subprocess.TimeoutExpired:
            return None, f"the driver did not finish within {timeout_ms / 1000 + 60:.0f} s"
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode(errors="replace")
        stderr = err.read().decode(errors="replace")
    lines = [line for line in stdout.splitlines() if line.startswith("{")]
    if result.returncode != 0 or not lines:
        return None, f"driver exit {result.returncode}, stdout {stdout!r}, stderr {stderr[-2000:]!r}"
    return json.loads(lines[-1]), ""


def wait_exit(process, seconds):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def program_log(path):
    try:
        return path.read_text(errors="replace")[-2000:]
    except OSError:
        return ""


def check_missing_runtime(results, wine, env, program, driver, logs):
    log = logs / "nubo-desktop.stderr"
    with open(log, "wb") as errors:
        process = subprocess.Popen([wine, program], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    shown, why = run_driver(wine, driver, env, "dialog", 120000)
    results.check(shown is not None, "the shipped program shows a dialog titled \"Error\"", why or program_log(log))
    if shown is not None:
        texts = [child["text"] for child in shown["children"] if child["visible"]]
        joined = "\n".join(texts)
        results.check(shown["owner"] is None, "the dialog has no owner window", json.dumps(shown))
        results.check(DIALOG_CONTENT in texts, "the dialog's content is the missing-runtime text with its hyperlink",
                      json.dumps(texts))
        for part in DIALOG_PARTS:
            results.check(part in joined, f"the dialog says {part!r}", json.dumps(texts))
        results.check(shown["pressed"] == "OK", "the dialog has an OK button, and the driver pressed it",
                      json.dumps(shown))
    status = wait_exit(process, 60)
    results.check(status == 101, "the shipped program exits with status 101 after the dialog",
                  f"status {status}; stderr: {program_log(log)}")
    results.check("Failed to setup app: " in program_log(log), "its one stderr line is the \"Failed to setup app\" one",
                  program_log(log))


def check_second_start(results, wine, env, program, driver, logs):
    first_log = logs / "first-start.stderr"
    with open(first_log, "wb") as errors:
        first = subprocess.Popen([wine, program], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    minimized, why = run_driver(wine, driver, env, "minimize", 120000)
    results.check(minimized is not None and minimized["iconic"], "the first start's window is shown, then minimized",
                  why or json.dumps(minimized))
    second_log = logs / "second-start.stderr"
    with open(second_log, "wb") as errors:
        second = subprocess.Popen([wine, program], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    status = wait_exit(second, 60)
    results.check(status == 0, "a second start hands over and exits with status 0",
                  f"status {status}; stderr: {program_log(second_log)}")
    state, why = run_driver(wine, driver, env, "state", 10000)
    results.check(state is not None and not state["iconic"] and state["visible"],
                  "the first start's window is restored", why or json.dumps(state))
    results.check(state is not None and state["foreground"], "the first start's window is in the foreground",
                  why or json.dumps(state))
    # The first start still waits in its missing-runtime dialog: the only one, so the second showed none.
    shown, why = run_driver(wine, driver, env, "dialog", 60000)
    results.check(shown is not None, "the first start's missing-runtime dialog is still there", why)
    status = wait_exit(first, 60)
    results.check(status == 101, "the first start exits with status 101 after its dialog", f"status {status}")


def local_app_data(prefix):
    users = [path for path in (prefix / "drive_c" / "users").iterdir() if path.name != "Public"]
    return users[0] / "AppData" / "Local"


def check_fatal_dialog(results, wine, env, program, driver, logs, prefix):
    blocker = local_app_data(prefix) / "in.nubo.desktop"
    shutil.rmtree(blocker, ignore_errors=True)
    blocker.write_text("not a folder")
    log = logs / "fatal-start.stderr"
    try:
        with open(log, "wb") as errors:
            process = subprocess.Popen([wine, program], env=env, stdout=subprocess.DEVNULL, stderr=errors)
        shown, why = run_driver(wine, driver, env, "dialog", 120000, "NUBO")
        results.check(shown is not None, "a fatal start-up failure shows a dialog titled \"NUBO\"",
                      why or program_log(log))
        status = wait_exit(process, 60)
        results.check(status == 101, "the program exits with status 101 after the fatal dialog",
                      f"status {status}; stderr: {program_log(log)}")
        lines = program_log(log).splitlines()
        line = lines[-1] if lines else ""
        results.check("cannot create the web view data folder" in line, "stderr names the failure", line)
        if shown is not None:
            texts = [child["text"] for child in shown["children"] if child["visible"]]
            results.check(line in texts, "the dialog's text is the stderr line", json.dumps([line, texts]))
            results.check(shown["owner"] is None and shown["pressed"] == "OK",
                          "the dialog has no owner and an OK button, which the driver pressed", json.dumps(shown))
    finally:
        blocker.unlink(missing_ok=True)


def check_main_window(results, wine, env, probe, driver, logs):
    log = logs / "nubo-window-probe.stderr"
    with open(log, "wb") as errors:
        process = subprocess.Popen([wine, probe], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    seen, why = run_driver(wine, driver, env, "window", 120000)
    results.check(seen is not None, "the test build shows a window of class \"Velix Window\"", why or program_log(log))
    if seen is not None:
        results.check(seen["class"] == "Velix Window", "class name \"Velix Window\"", seen["class"])
        results.check(seen["title"] == "NUBO", "title \"NUBO\"", seen["title"])
        results.check(seen["dpi"] == 96, "the window is at 96 DPI", str(seen["dpi"]))
        results.check(seen["client"] == [1360, 860], "inner size 1360 x 860", str(seen["client"]))
        results.check(seen["after_100x100"] == seen["min_outer"],
                      "a 100 x 100 resize is held at the outer size of the 960 x 600 minimum",
                      f"{seen['after_100x100']} against {seen['min_outer']}")
        results.check(seen["client_after_100x100"] == [960, 600], "the client area stops at 960 x 600",
                      str(seen["client_after_100x100"]))
        results.check(seen["open_after_first_close"], "the page's window-targeted listener keeps it open on WM_CLOSE")
        results.check(seen["closed_after_second_close"], "a second close request within 3 seconds closes it")
    status = wait_exit(process, 60)
    results.check(status == 0, "the test build exits with status 0 when the window closes",
                  f"status {status}; stderr: {program_log(log)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()

    wine = str(Path(args.wine_dir) / "wine64")
    wineserver = str(Path(args.wine_dir) / "wineserver")
    prefix = Path(args.prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    prefix.mkdir(parents=True)
    logs = prefix / "logs"
    logs.mkdir()

    xvfb, display = start_xvfb()
    env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
    env.update({"DISPLAY": display, "WINEPREFIX": str(prefix), "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml="})
    results = Results()
    try:
        subprocess.run([wine, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=600, check=True)
        subprocess.run([wineserver, "-w"], env=env, timeout=600)
        check_missing_runtime(results, wine, env, args.program, args.driver, logs)
        check_second_start(results, wine, env, args.program, args.driver, logs)
        check_fatal_dialog(results, wine, env, args.program, args.driver, logs, prefix)
        check_main_window(results, wine, env, args.probe, args.driver, logs)
    finally:
        subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(prefix, ignore_errors=True)
    print(f"{results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
