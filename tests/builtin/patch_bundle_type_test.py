#!/usr/bin/env python3
"""The bundle-type patcher on copies of a probe program linked with the program's marker code: each patched copy
must answer the patched bundle type when run, and files without exactly one marker are refused untouched.

Usage: patch_bundle_type_test.py PROBE PATCHER"""
import os
import shutil
import subprocess
import sys
import tempfile


def main(probe, patcher):
    results = []

    def case(name, ok, detail=""):
        results.append(ok)
        print(f"{'ok  ' if ok else 'FAIL'} {name}{'' if ok else ': ' + detail}")

    def answer(program):
        return subprocess.run([program], capture_output=True, text=True, timeout=30).stdout.strip()

    def run_patch(path, code):
        return subprocess.run([sys.executable, patcher, path, code], capture_output=True, text=True, timeout=30)

    with tempfile.TemporaryDirectory() as work:
        got = answer(probe)
        case("the unpatched probe names no installer", got == "null", f"printed {got!r}")

        copy = os.path.join(work, "probe")
        shutil.copy2(probe, copy)
        for code, expected in (("DEB", '"deb"'), ("RPM", '"rpm"'), ("APP", '"appimage"'), ("MSI", '"msi"'),
                               ("NSS", '"nsis"'), ("XYZ", "null"), ("DEB", '"deb"')):
            done = run_patch(copy, code)
            got = answer(copy) if done.returncode == 0 else None
            case(f"patched to {code}", done.returncode == 0 and got == expected,
                 f"exit {done.returncode} {done.stderr.strip()!r}, printed {got!r}")
        case("the patched copy keeps its size", os.path.getsize(copy) == os.path.getsize(probe))
        case("the original probe is untouched", answer(probe) == "null")

        with open(probe, "rb") as f:
            program = f.read()
        refused = {
            "no marker": b"an ordinary file\n",
            "two markers": program + program,
            "a prefix without a code": b"__VELIX_BUNDLE_TYPE_VAR_\0\0\0",
        }
        for name, content in refused.items():
            path = os.path.join(work, name.replace(" ", "-"))
            with open(path, "wb") as f:
                f.write(content)
            done = run_patch(path, "DEB")
            with open(path, "rb") as f:
                unchanged = f.read() == content
            case(f"refuses a file with {name}", done.returncode != 0 and unchanged and "markers" in done.stderr,
                 f"exit {done.returncode}, unchanged {unchanged}, {done.stderr.strip()!r}")
        for code in ("deb", "DE", "DEBS", "D1B"):
            done = run_patch(copy, code)
            case(f"refuses the code {code!r}", done.returncode != 0 and answer(copy) == '"deb"',
                 f"exit {done.returncode}")

    passed = sum(results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
