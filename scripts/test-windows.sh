#!/usr/bin/env bash
# The Windows stage: fetches the pinned Brotli and ICU sources and restores the pinned WebView2 SDK, cross-builds the windows preset with MinGW-w64 and
# runs the unit tests under Wine in a throwaway prefix (build/windows/wineprefix; no ~/.wine, no display needed).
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
"${wine_dir}/wineserver" --persistent=600 </dev/null >/dev/null 2>&1
trap '"${wine_dir}/wineserver" --kill >/dev/null 2>&1 || true' EXIT
# Makes the prefix if there is none and starts its services here, with our output closed: services started by a test
# program would hold ctest's pipe open until the server ends.
echo "=== windows: starting the Wine prefix"
"${wine_dir}/wine64" wineboot </dev/null >/dev/null 2>&1

cmake --build --preset windows -j "${jobs}"
echo "=== windows: tests under Wine"
ctest --preset windows -j "${jobs}"
