#!/usr/bin/env python3
"""Takes the WinRT headers the toast code includes out of a Microsoft.Windows.SDK.CPP .nupkg, without unpacking the rest.

Starting from the named headers of the package's winrt/ folder, it follows their #include lines to every header of
that folder they need (the package's own names are all lower case, the lines spell them with capitals), writes those
files to OUT/winrt and, in OUT/spellings, a link under each other spelling the lines use. Headers the folder lacks
(windows.h, rpc.h) are the compiler's own and are not followed.

Usage: extract_sdk_headers.py NUPKG OUT HEADER...
"""

import os
import re
import sys
import zipfile

INCLUDE = re.compile(rb'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)


def winrt_members(archive: zipfile.ZipFile) -> dict[str, str]:
    """The files of the package's winrt/ include folder by their lower-case names."""
    members = {}
    for name in archive.namelist():
        parts = name.split("/")
        if len(parts) == 5 and parts[0] == "c" and parts[1].lower() == "include" and parts[3] == "winrt":
            if parts[4].lower().endswith(".h"):
                members[parts[4].lower()] = name
    return members


def main() -> int:
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    nupkg, out, roots = sys.argv[1], sys.argv[2], sys.argv[3:]
    with zipfile.ZipFile(nupkg) as archive:
        members = winrt_members(archive)
        wanted = [root.lower() for root in roots]
        missing = [root for root in wanted if root not in members]
        if missing:
            print(f"extract_sdk_headers: {nupkg} has no winrt/{', winrt/'.join(missing)}", file=sys.stderr)
            return 1
        taken: dict[str, bytes] = {}
        spellings: set[str] = set()
        while wanted:
            name = wanted.pop()
            if name in taken:
                continue
            text = archive.read(members[name])
            taken[name] = text
            for spelled in INCLUDE.findall(text):
                spelled = spelled.decode()
                if spelled.lower() not in members:
                    continue
                if spelled != spelled.lower():
                    spellings.add(spelled)
                wanted.append(spelled.lower())
    os.makedirs(os.path.join(out, "winrt"), exist_ok=True)
    os.makedirs(os.path.join(out, "spellings"), exist_ok=True)
    for name, text in taken.items():
        with open(os.path.join(out, "winrt", name), "wb") as file:
            file.write(text)
    for spelled in sorted(spellings):
        os.symlink(os.path.join("..", "winrt", spelled.lower()), os.path.join(out, "spellings", spelled))
    return 0


if __name__ == "__main__":
    sys.exit(main())
