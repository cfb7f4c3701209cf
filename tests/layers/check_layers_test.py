#!/usr/bin/env python3
"""The layer check on one-include trees: every case plants a file with one include and expects it let through or
refused, the refusal naming the file, the line and the include."""

import pathlib
import subprocess
import sys
import tempfile

CHECKER = pathlib.Path(sys.argv[1])

# (including file, include line, refused)
CASES = [
    ("bridge/shell.hpp", '#include "platform/platform.hpp"', False),
    ("builtin/window_service.cpp", '#include "bridge/service.hpp"', False),
    ("services/opener_plans.hpp", '#include "platform/desktop_calls.hpp"', False),
    ("platform/win32/desktop.hpp", '#include "platform/platform.hpp"', False),
    ("platform/gtk/window.cpp", '#include "webview/engine_settings.hpp"', False),
    ("app.cpp", '#include "platform/gtk/gtk_platform.hpp"', False),
    ("startup.cpp", '#include "startup.hpp"', False),
    ("url/url_pattern.cpp", '#include "url/detail/regex.hpp"', False),
    ("url/detail/regex.cpp", '#include "regex.hpp"', False),
    ("context/context.cpp", '#include "page_scripts/embedded.hpp"', False),
    ("support/os_random.cpp", "#include <windows.h>", False),
    ("support/glob.cpp", '#include "glob.hpp"', False),
    # The loop this check was written against: an edition reaching up into the services.
    ("platform/win32/desktop.hpp", '#include "services/services.hpp"', True),
    ("platform/platform.hpp", '#include "bridge/service.hpp"', True),
    ("support/glob.cpp", '#include "url/url.hpp"', True),
    ("support/glob.cpp", "#include <bridge/shell.hpp>", True),
    ("context/grants.hpp", '#include "webview/engine_settings.hpp"', True),
    ("builtin/menu_service.cpp", '#include "services/services.hpp"', True),
    ("bridge/shell.cpp", '#include "platform/gtk/gtk_platform.hpp"', True),
    ("platform/gtk/window.cpp", '#include "platform/win32/window.hpp"', True),
    ("platform/fake/fake_platform.hpp", '#include "../../startup.hpp"', True),
    ("bridge/origin.cpp", '#include "url/detail/regex.hpp"', True),
    ("url/url.cpp", '#include "startup.hpp"', True),
]

# Every header a case includes exists, as in the real tree.
HEADERS = ["platform/platform.hpp", "platform/desktop_calls.hpp", "platform/gtk/gtk_platform.hpp",
           "platform/win32/window.hpp", "bridge/service.hpp", "bridge/shell.hpp", "services/services.hpp",
           "webview/engine_settings.hpp", "url/url.hpp", "url/detail/regex.hpp", "startup.hpp", "support/glob.hpp"]


def run(src: pathlib.Path, stamp: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECKER), str(src), "--stamp", str(stamp)], capture_output=True,
                          text=True, check=False)


def main() -> int:
    failures = []
    for including, include, refused in CASES:
        with tempfile.TemporaryDirectory() as folder:
            src = pathlib.Path(folder) / "src"
            for header in HEADERS:
                (src / header).parent.mkdir(parents=True, exist_ok=True)
                (src / header).write_text("#pragma once\n")
            (src / including).parent.mkdir(parents=True, exist_ok=True)
            (src / including).write_text(f"// {including}\n{include}\n")
            stamp = pathlib.Path(folder) / "layers.stamp"
            result = run(src, stamp)
            name = f"{including}: {include}"
            if refused:
                target = include.split(maxsplit=1)[1].strip('<>"')
                expected = f'src/{including}:2: upward include of "{target}"'
                if result.returncode != 1 or expected not in result.stderr or stamp.exists():
                    failures.append(f"{name}: expected a refusal naming {expected!r}, got {result.returncode}: "
                                    f"{result.stderr.strip()}")
            elif result.returncode != 0 or not stamp.exists():
                failures.append(f"{name}: expected it let through, got {result.returncode}: {result.stderr.strip()}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"check_layers_test: {len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
