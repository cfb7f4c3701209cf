#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, then builds and tests
#   1. the debug build under AddressSanitizer + UndefinedBehaviorSanitizer: unit, conformance, page-script and GUI
#      tests, the benchmarks built (not run), and the end-to-end tests against the sanitized app,
#   2. the libFuzzer targets of every reader of page input, each for a few seconds,
#   3. the Windows cross build: its unit tests and end-to-end checks under Wine,
#   4. the Debian package of the release build: validated, installed, started and removed; the Windows installer
#      of the Windows release build, unsigned and signed: installed, started, upgraded over a running NUBO and
#      uninstalled under Wine,
#   5. the shipped configuration against a loopback fixture of the hosted app (end-to-end tests), then the same
#      app on a headless Weston (a Wayland smoke run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "=== format"
bash scripts/check-format.sh

jobs=$(nproc)
# A compiler cache inside the run: the release builds of the package and of the end-to-end tests differ only in
# the hosted origin's header, and the Windows installer rebuilds the Windows tests' tree the same way. A cache
# the caller already set up (a developer's own) is kept.
if command -v ccache >/dev/null && [[ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]]; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="${PWD}" CCACHE_NOHASHDIR=1
  export CCACHE_DIR="${CCACHE_DIR:-${PWD}/build/ccache}"
fi
# The GUI tests and the Windows resource test need Xvfb and MinGW's windres, which install-deps.sh provides.
test_options=(-DNUBO_TEST_GUI=ON -DNUBO_TEST_WINDOWS_RESOURCES=ON)
run_preset() {
  local preset=$1; shift
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" "${test_options[@]}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}" "$@"
}

# GUI tests need a display; they start their own Xvfb through xvfb-run. LeakSanitizer stays on. A plain debug build
# would run these same tests again without the sanitizers, so it is not built here.
run_preset sanitize
echo "=== sanitize: tests"
ctest --preset sanitize -LE e2e -j "${jobs}"
echo "=== sanitize: end-to-end tests against the sanitized app"
ctest --preset sanitize -L e2e

echo "=== fuzz: every reader of page input under libFuzzer, ASan and UBSan (a few seconds per target)"
bash scripts/fuzz.sh

echo "=== windows: cross build (MinGW-w64) and unit tests under Wine"
bash scripts/test-windows.sh "${jobs}"

echo "=== package: build, validate, install, run and remove the .deb"
bash tests/package/check_package.sh

echo "=== package: build the Windows installer, install, start and uninstall it under Wine"
bash scripts/package-windows.sh
python3 tests/win32/check_installer.py --wine-dir /usr/lib/wine --helpers build/windows/tests/win32

run_preset e2e --target nubo-desktop
echo "=== e2e: end-to-end tests against the loopback fixture"
ctest --preset e2e -L e2e
echo "=== wayland: the shipped configuration on a headless Weston"
ctest --preset e2e -L wayland
