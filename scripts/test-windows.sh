#!/usr/bin/env bash
# The Windows stage: fetches the pinned Brotli and ICU sources and restores the pinned NuGet packages (the WebView2
# SDK, the Windows SDK's WinRT headers), cross-builds the windows preset with MinGW-w64 and
# runs the unit tests under Wine in a throwaway prefix (build/windows/wineprefix; no ~/.wine) with an X display of
# its own (Xvfb).
# Usage: test-windows.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}

bash scripts/fetch-windows-sources.sh
bash scripts/restore-nuget.sh
cmake --preset windows >/dev/null

export WINEPREFIX="${PWD}/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_dir=/usr/lib/wine
# One wine server for the whole stage, started first and detached from our output (a server that a test program
# starts keeps ctest's pipe open until it exits); each program then starts in about a second.
mkdir -p "${WINEPREFIX}"
# One X display for the whole stage, there before the prefix starts: the prefix's desktop binds to the display of
# the first program that needs it, and a display that one test brings along and takes away again would leave the
# desktop dead for the tests after it ("Invalid window handle").
for number in $(seq 91 159); do
  [[ -e /tmp/.X11-unix/X${number} || -e /tmp/.X${number}-lock ]] || break
done
Xvfb ":${number}" -screen 0 1920x1200x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":${number}"
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${number} ]] && break; sleep 0.1; done
"${wine_dir}/wineserver" --persistent=600 </dev/null >/dev/null 2>&1
trap '"${wine_dir}/wineserver" --kill >/dev/null 2>&1 || true; kill "${xvfb_pid}" 2>/dev/null || true' EXIT
# Makes the prefix if there is none and starts its services here, with our output closed: services started by a test
# program would hold ctest's pipe open until the server ends.
echo "=== windows: starting the Wine prefix"
"${wine_dir}/wine64" wineboot </dev/null >/dev/null 2>&1

cmake --build --preset windows -j "${jobs}"
echo "=== windows: tests under Wine"
ctest --preset windows -j "${jobs}"
