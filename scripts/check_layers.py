#!/usr/bin/env python3
"""Refuses an include that points up the layers of src/: the build runs this before it compiles anything.

Usage: check_layers.py SRC_DIR [--stamp FILE]

Every file under SRC_DIR belongs to an area (its first folder; platform/'s editions are areas of their own, the
files at the top are the app). A file may include its own area's headers and those of areas on a lower layer,
never a sibling's on the same layer or anything above; the areas in PRIVATE are visible only to the areas named
there. On a refused include it prints one line per include, naming the file, the line and the include, and exits 1.
"""

from __future__ import annotations

import argparse
import pathlib
import re
import sys

# Bottom to top. Areas on one layer are siblings: neither includes the other.
LAYERS: list[tuple[str, ...]] = [
    ("support", "page_scripts"),
    ("url",),
    ("context", "webview"),
    ("platform",),
    ("platform/fake", "platform/gtk", "platform/win32"),
    ("bridge",),
    ("builtin", "services"),
    ("app",),
]

# Areas only some others may include: an edition is known to the start-up code alone (the core sees the platform
# interface), and url/detail is the URL code's own.
PRIVATE: dict[str, tuple[str, ...]] = {
    "platform/fake": ("app",),
    "platform/gtk": ("app",),
    "platform/win32": ("app",),
    "url/detail": ("url",),
}

RANK = {area: rank for rank, areas in enumerate(LAYERS) for area in areas}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = {".c", ".cpp", ".h", ".hpp", ".inc"}


def area_of(path: str) -> str | None:
    """The area of a path relative to SRC_DIR, or None when it is not ours (a system or SDK header)."""
    parts = path.split("/")
    if len(parts) == 1:
        return "app"
    if parts[0] == "platform":
        if len(parts) > 2 and f"platform/{parts[1]}" in RANK:
            return f"platform/{parts[1]}"
        return "platform"
    if parts[0] == "url" and len(parts) > 2 and parts[1] == "detail":
        return "url/detail"
    return parts[0] if parts[0] in RANK else None


def public_area(area: str) -> str:
    """The area whose layer a private one sits on."""
    return "url" if area == "url/detail" else area


def resolve(src: pathlib.Path, including: pathlib.Path, target: str, quoted: bool) -> str | None:
    """The included path relative to SRC_DIR: beside the including file first (quoted form), then from SRC_DIR."""
    if quoted:
        beside = (including.parent / target).resolve()
        if beside.is_file() and beside.is_relative_to(src):
            return beside.relative_to(src).as_posix()
    normal = pathlib.PurePosixPath(target)
    if ".." in normal.parts:
        return None
    return normal.as_posix()


def refusal(source_area: str, target_area: str) -> str | None:
    """Why `source_area` may not include `target_area`, or None when it may."""
    if source_area == target_area or public_area(source_area) == target_area:
        return None
    if target_area in PRIVATE and source_area not in PRIVATE[target_area] and \
            public_area(source_area) not in PRIVATE[target_area]:
        return f"{target_area} is visible only to {', '.join(PRIVATE[target_area])}"
    source_rank, target_rank = RANK[public_area(source_area)], RANK[public_area(target_area)]
    if target_rank > source_rank:
        return f"{target_area} lies on a layer above {source_area}"
    if target_rank == source_rank and public_area(source_area) != public_area(target_area):
        return f"{target_area} and {source_area} are siblings on one layer"
    return None


def check(src: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()):
        relative = path.relative_to(src).as_posix()
        source_area = area_of(relative)
        if source_area is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(src, path, match.group(2), match.group(1) == '"')
            # A bare name is ours only when it names a file at the top of SRC_DIR; otherwise a system header.
            if target is not None and "/" not in target and not (src / target).is_file():
                target = None
            target_area = area_of(target) if target is not None else None
            if target_area is None:
                continue
            reason = refusal(source_area, target_area)
            if reason:
                problems.append(f"{src.name}/{relative}:{number}: upward include of \"{match.group(2)}\": {reason}")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("src", type=pathlib.Path)
    parser.add_argument("--stamp", type=pathlib.Path, help="touched when every include keeps to the layers")
    args = parser.parse_args()
    src = args.src.resolve()
    problems = check(src)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_layers: {len(problems)} include(s) break the layers (the table is in scripts/check_layers.py)",
              file=sys.stderr)
        return 1
    if args.stamp:
        args.stamp.parent.mkdir(parents=True, exist_ok=True)
        args.stamp.write_text("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
