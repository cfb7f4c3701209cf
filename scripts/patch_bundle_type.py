#!/usr/bin/env python3
"""Stamps the bundle-type code into a built nubo-desktop: finds the one bundle-type marker in FILE (the text
"__VELIX_BUNDLE_TYPE_VAR_" and a three-letter upper-case code) and replaces its code with CODE, in place.

Codes the program names: DEB (deb), RPM (rpm), APP (appimage), MSI (msi), NSS (nsis); any other answers null.
Refuses, changing nothing, when FILE holds no marker or more than one, or CODE is not three letters A-Z.

Usage: patch_bundle_type.py FILE CODE"""
import os
import re
import sys
import tempfile

PREFIX = b"__VELIX_BUNDLE_TYPE_VAR_"
MARKER = re.compile(re.escape(PREFIX) + rb"[A-Z]{3}")


def patch(path, code):
    if not re.fullmatch(r"[A-Z]{3}", code):
        raise ValueError(f"the code must be three letters A-Z, not {code!r}")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    found = [m.start() for m in MARKER.finditer(data)]
    if len(found) != 1:
        raise ValueError(f"{path} holds {len(found)} bundle-type markers; exactly one is needed")
    start = found[0] + len(PREFIX)
    data[start:start + 3] = code.encode("ascii")
    # Written beside the file and renamed over it, so a failure never leaves half a program.
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".bundle-type-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temp, os.stat(path).st_mode & 0o7777)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        patch(argv[1], argv[2])
    except (OSError, ValueError) as error:
        print(f"patch_bundle_type: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
