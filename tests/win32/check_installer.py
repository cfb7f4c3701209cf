#!/usr/bin/env python3
"""The Windows installer as a user meets it, under Wine in a throwaway prefix.

Builds two installers whose WebView2 bootstrapper address points at a recording stand-in (scripts/package-windows.sh
--bootstrapper-url): the project's version unsigned, and a later version signed with a self-signed certificate made
here (its three programs checked with osslsigncode verify). Then:
  (a) installs the first silently (/S) with no WebView2 runtime registered: the program files under the local app
      data's Programs\\NUBO, the Start-menu shortcut (target, icon and application identity, read back through
      IShellLinkW / IPropertyStore), the Add/Remove Programs entry, and the stand-in run once with the silent
      arguments;
  (b) starts the installed program: without a runtime it shows the missing-runtime dialog and exits 101, and the
      bundle type it carries is the installer's;
  (c) installs the later version silently over the first, with a runtime registered for the user and NUBO running
      (the test build of its window, nubo-window-probe, in the program's place: its page keeps the window open on
      the first close request): the running program is closed, the files and entries are the new version's, the
      user's data folder is untouched, and the stand-in is not run;
  (d) uninstalls silently with NUBO running: it is closed; program, shortcut and entry are gone, the user's data
      folder stays.
Prints one line per check and "N passed, M failed, K skipped"; exits 1 when a check failed.
Usage: check_installer.py --wine-dir DIR --helpers DIR (the windows preset's tests/win32 build folder)
"""
import argparse
import getpass
import select
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run_wine_e2e import Results, check_missing_runtime, start_xvfb  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
APP_ID = "in.nubo.desktop"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APP_ID}"
WEBVIEW2_CLIENT_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
INSTALLED_FILES = {"nubo-desktop.exe", "WebView2Loader.dll", "uninstall.exe"}
LOADER = ROOT / "build/nuget/packages/microsoft.web.webview2/1.0.4314.35/build/native/x64/WebView2Loader.dll"
MARKER = re.compile(rb"__VELIX_BUNDLE_TYPE_VAR_([A-Z]{3})")
BUNDLE_TYPES = {b"DEB": "deb", b"RPM": "rpm", b"APP": "appimage", b"MSI": "msi", b"NSS": "nsis"}


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def bundle_type(path):
    """The bundle type the program answers, from its one marker (None for anything else, as the program does)."""
    found = MARKER.findall(Path(path).read_bytes())
    return BUNDLE_TYPES.get(found[0]) if len(found) == 1 else None


def coff_symbols(path):
    """The COFF symbol table's offset and count from the PE header: both 0 in a stripped program."""
    data = Path(path).read_bytes()
    header = int.from_bytes(data[0x3C:0x40], "little") + 4
    return int.from_bytes(data[header + 8:header + 12], "little"), int.from_bytes(data[header + 12:header + 16], "little")


def reg_values(wine, env, key):
    """The values of a registry key as {name: (type, data)}, or None when the key does not exist."""
    result = subprocess.run([wine, "reg", "query", key], env=env, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        match = re.match(r"^\s{4}(\S.*?)\s{4}(REG_\w+)\s{4}(.*)$", line)
        if match:
            values[match.group(1)] = (match.group(2), match.group(3))
    return values


def run_installer(wine, env, installer):
    return subprocess.run([wine, str(installer), "/S"], env=env, capture_output=True, text=True, timeout=600)


def make_certificate(folder):
    """A throwaway self-signed code-signing certificate: its PKCS#12 file, password file and PEM certificate."""
    key, cert, p12, password = (folder / name for name in ("key.pem", "cert.pem", "cert.p12", "password.txt"))
    password.write_text("throwaway-" + os.urandom(6).hex())
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                    str(cert), "-days", "2", "-subj", "/CN=NUBO installer check", "-addext",
                    "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature"],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(cert), "-out", str(p12),
                    "-passout", f"file:{password}"], check=True, capture_output=True)
    return p12, password, cert


def package(standin, out, env=None, extra=()):
    """Runs scripts/package-windows.sh; (its output lines, the installer) or None after printing the failure."""
    built = subprocess.run(["bash", str(ROOT / "scripts/package-windows.sh"), "--out", str(out),
                            "--bootstrapper-url", "file:///Z:" + str(standin.resolve()), *extra],
                           capture_output=True, text=True, env=env)
    if built.returncode != 0:
        print(built.stdout[-4000:], built.stderr[-4000:], sep="\n", file=sys.stderr)
        return None
    lines = built.stdout.strip().splitlines()
    return lines, Path(lines[-1])


def signed(path, cert):
    """Whether osslsigncode verifies the Authenticode signature of `path` against `cert`."""
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(path)],
                          capture_output=True).returncode == 0


def start_running_nubo(wine, env, probe, install_dir, win_install_dir):
    """The test build of the program's window in the installed program's place, started; None if it shows none."""
    shutil.copyfile(probe, install_dir / "nubo-desktop.exe")
    process = subprocess.Popen([wine, win_install_dir + r"\nubo-desktop.exe"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 1)
        if ready and b"listening" in process.stdout.readline():
            return process
        if process.poll() is not None:
            break
    process.kill()
    return None


def ended(process, seconds):
    """The exit status of `process` once it ends within `seconds`, else None (and it is killed)."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--helpers", required=True)
    args = parser.parse_args()
    helpers = Path(args.helpers)
    reader = helpers / "nubo-shortcut-reader.exe"
    standin = helpers / "nubo-bootstrapper-standin.exe"
    driver = helpers / "nubo-wine-driver.exe"
    probe = helpers / "nubo-window-probe.exe"
    for program in (reader, standin, driver, probe):
        if not program.is_file():
            print(f"check-installer: {program} is missing (build the windows preset first)", file=sys.stderr)
            return 1

    work = Path(tempfile.mkdtemp(prefix="nubo-installer-"))
    results = Results()
    stage = ROOT / "build/windows/installer-stage"
    unsigned_env = {k: v for k, v in os.environ.items() if not k.startswith("NUBO_SIGN_")}
    first = package(standin, work / "first", unsigned_env)
    if first is None:
        return 1
    first_lines, installer = first
    first_exe = sha256(stage / "nubo-desktop.exe")
    notes = [line for line in first_lines if "unsigned" in line]
    results.check(len(notes) == 1, "without a certificate the build says in one line that it is unsigned",
                  str(notes))

    p12, password, cert = make_certificate(work)
    results.check(not signed(installer, cert), "the unsigned installer carries no signature")
    signing_env = dict(unsigned_env, NUBO_SIGN_PKCS12=str(p12), NUBO_SIGN_PASSWORD_FILE=str(password))
    second = package(standin, work / "second", signing_env, ("--version", "0.1.1"))
    if second is None:
        return 1
    later = second[1]
    later_exe = sha256(stage / "nubo-desktop.exe")
    results.check(signed(stage / "nubo-desktop.exe", cert), "the signed build's nubo-desktop.exe verifies")
    results.check(signed(later, cert), "the signed installer verifies")

    wine = str(Path(args.wine_dir) / "wine64")
    wineserver = str(Path(args.wine_dir) / "wineserver")
    prefix = work / "prefix"
    prefix.mkdir()
    logs = work / "logs"
    logs.mkdir()
    record = work / "bootstrapper-runs.txt"
    xvfb, display = start_xvfb()
    env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
    env.update({"DISPLAY": display, "WINEPREFIX": str(prefix), "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml=", "NUBO_BOOTSTRAPPER_RECORD": "Z:" + str(record)})
    skipped = 0
    try:
        subprocess.run([wine, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=600, check=True)
        subprocess.run([wineserver, "-w"], env=env, timeout=600)
        user = getpass.getuser()
        profile = prefix / "drive_c/users" / user
        win_profile = rf"C:\users\{user}"
        install_dir = profile / "AppData/Local/Programs/NUBO"
        win_install_dir = win_profile + r"\AppData\Local\Programs\NUBO"
        shortcut = profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/NUBO.lnk"
        data_dir = profile / "AppData/Local" / APP_ID

        # (a) the first install, without a runtime
        done = run_installer(wine, env, installer)
        results.check(done.returncode == 0, "the silent install succeeds", f"status {done.returncode}")
        present = {p.name for p in install_dir.iterdir()} if install_dir.is_dir() else set()
        results.check(present == INSTALLED_FILES, r"Programs\NUBO holds the program, its WebView2 loader and the "
                      "uninstaller", str(sorted(present)))
        exe = install_dir / "nubo-desktop.exe"
        if exe.is_file():
            results.check(sha256(exe) == first_exe,
                          "the installed program is the stripped, stamped release build")
            results.check(coff_symbols(exe) == (0, 0), "the installed program is stripped (no COFF symbol table)",
                          str(coff_symbols(exe)))
        if (install_dir / "WebView2Loader.dll").is_file():
            results.check(sha256(install_dir / "WebView2Loader.dll") == sha256(LOADER),
                          "WebView2Loader.dll is the x64 loader of the pinned WebView2 package")

        seen = subprocess.run([wine, str(reader), win_profile +
                               r"\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\NUBO.lnk"],
                              env=env, capture_output=True, text=True, timeout=120)
        lines = [line for line in seen.stdout.splitlines() if line.startswith("{")]
        results.check(seen.returncode == 0 and bool(lines), "the Start-menu shortcut NUBO.lnk reads back",
                      f"status {seen.returncode}: {seen.stderr[-1000:]}")
        if lines:
            link = json.loads(lines[-1])
            target = win_install_dir + r"\nubo-desktop.exe"
            results.check(link["target"].lower() == target.lower(), "the shortcut starts the installed program",
                          link["target"])
            results.check(link["icon"].lower() == target.lower() and link["icon_index"] == 0,
                          "the shortcut shows the program's icon", f"{link['icon']},{link['icon_index']}")
            if link["app_id"] == "unsupported":
                skipped += 1
                print("skip - the shortcut's application identity: this Wine's shell links keep no properties "
                      "(IPropertyStore::GetValue answers E_NOTIMPL); read on Windows", flush=True)
            else:
                results.check(link["app_id"] == {"value": APP_ID}, f"the shortcut carries the identity {APP_ID}",
                              json.dumps(link["app_id"]))

        entry = reg_values(wine, env, UNINSTALL_KEY) or {}
        expected = {
            "DisplayName": ("REG_SZ", "NUBO"),
            "DisplayVersion": ("REG_SZ", "0.1.0"),
            "Publisher": ("REG_SZ", "nubo"),
            "DisplayIcon": ("REG_SZ", f'"{win_install_dir}\\nubo-desktop.exe",0'),
            "UninstallString": ("REG_SZ", f'"{win_install_dir}\\uninstall.exe"'),
            "QuietUninstallString": ("REG_SZ", f'"{win_install_dir}\\uninstall.exe" /S'),
            "InstallLocation": ("REG_SZ", win_install_dir),
        }
        for name, value in expected.items():
            results.check(entry.get(name) == value, f"the Add/Remove Programs entry's {name} is {value[1]}",
                          str(entry.get(name)))
        size_kb = sum(p.stat().st_size for p in install_dir.iterdir()) // 1024 if install_dir.is_dir() else 0
        kind, data = entry.get("EstimatedSize", ("", "0x0"))
        results.check(kind == "REG_DWORD" and abs(int(data, 16) - size_kb) <= 4,
                      f"the entry's EstimatedSize is the installed size ({size_kb} KB)", str(entry.get("EstimatedSize")))

        runs = record.read_text().splitlines() if record.exists() else []
        results.check(runs == ["/silent /install"],
                      "without a registered runtime the bootstrapper runs once, silently", str(runs))

        # (b) the installed program
        results.check(bundle_type(exe) == "nsis" if exe.is_file() else False,
                      "the installed program's bundle type is \"nsis\"")
        check_missing_runtime(results, wine, env, str(exe), str(driver), logs)

        # (c) the later version over the first, with NUBO running and a runtime registered: no bootstrapper
        data_dir.mkdir(parents=True, exist_ok=True)
        kept = data_dir / "kept.txt"
        kept.write_text("the user's data\n")
        record.unlink(missing_ok=True)
        subprocess.run([wine, "reg", "add", WEBVIEW2_CLIENT_KEY, "/v", "pv", "/t", "REG_SZ", "/d", "131.0.2903.112",
                        "/f"], env=env, capture_output=True, timeout=120, check=True)
        running = start_running_nubo(wine, env, probe, install_dir, win_install_dir)
        results.check(running is not None, "NUBO runs from the installed program's place")
        kept_before = (kept.read_bytes(), kept.stat().st_mtime_ns, sorted(p.name for p in data_dir.iterdir()))
        done = run_installer(wine, env, later)
        results.check(done.returncode == 0, "the later version installs over the running program",
                      f"status {done.returncode}")
        if running is not None:
            status = ended(running, 60)
            results.check(status == 0, "the installer closed the running program as its close button does",
                          f"status {status}")
        results.check(exe.is_file() and sha256(exe) == later_exe and later_exe != first_exe,
                      "the installed program is the later version's (signed) build")
        results.check(signed(exe, cert), "the installed nubo-desktop.exe verifies")
        results.check(signed(install_dir / "uninstall.exe", cert), "the installed uninstaller verifies")
        entry = reg_values(wine, env, UNINSTALL_KEY) or {}
        results.check(entry.get("DisplayVersion") == ("REG_SZ", "0.1.1"), "the entry's DisplayVersion is 0.1.1",
                      str(entry.get("DisplayVersion")))
        present = {p.name for p in install_dir.iterdir()} if install_dir.is_dir() else set()
        results.check(present == INSTALLED_FILES, r"Programs\NUBO holds the same three files", str(sorted(present)))
        kept_after = (kept.read_bytes(), kept.stat().st_mtime_ns, sorted(p.name for p in data_dir.iterdir()))
        results.check(kept_after == kept_before, f"the user's data folder {APP_ID} is untouched by the upgrade")
        results.check(not record.exists(), "with a runtime registered for the user the bootstrapper does not run",
                      record.read_text() if record.exists() else "")

        # (d) uninstall with NUBO running; the data folder of the user stays
        running = start_running_nubo(wine, env, probe, install_dir, win_install_dir)
        results.check(running is not None, "NUBO runs again before the uninstall")
        subprocess.run([wine, win_install_dir + r"\uninstall.exe", "/S"], env=env, capture_output=True, timeout=600)
        if running is not None:
            status = ended(running, 60)
            results.check(status == 0, "the uninstaller closed the running program", f"status {status}")
        # The uninstaller runs on from a copy in the temporary folder: wait for its work, not for its first process.
        wait_until(lambda: not install_dir.exists() and not shortcut.exists(), 120)
        results.check(not install_dir.exists(), r"the uninstaller removes Programs\NUBO",
                      str(list(install_dir.iterdir())) if install_dir.exists() else "")
        results.check(not shortcut.exists(), "the uninstaller removes the Start-menu shortcut")
        results.check(reg_values(wine, env, UNINSTALL_KEY) is None, "the uninstaller removes its Add/Remove Programs "
                      "entry")
        results.check(kept.is_file(), f"the user's data folder {APP_ID} stays")
    finally:
        subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{results.passed} passed, {results.failed} failed, {skipped} skipped")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
