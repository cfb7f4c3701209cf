#!/usr/bin/env bash
# Round trips, start-up time and UI memory of nubo-desktop in the real engine, each beside the bare WebKitGTK
# reference run in the same session (alternating runs, medians, ratios NUBO/bare). Prints figures; gates nothing.
#
# Usage: NUBO_BENCH_REFERENCE=<folder> bench/run-e2e-bench.sh [ROUNDS [bench.py options, e.g. --only-scheme,
#   --only-startup]]
#   (default 5 rounds; needs xvfb-run, openssl, python3, a C compiler). The folder holds the bare WebKitGTK
#   reference program (bare.c and its Makefile with a `bare` target) that the figures are held against.
# Builds its own configuration, the e2e-bench preset in build/e2e-bench: the shipped build with the hosted origin on
# the loopback fixture and a benchmark-only certificate trusted for its host, so no WebDriver session is involved.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-5}
REFERENCE=${NUBO_BENCH_REFERENCE:?set NUBO_BENCH_REFERENCE to the folder of the bare WebKitGTK reference}
read -r HOST PORT < <(cd tests/e2e && python3 -c 'import harness; print(harness.LOOPBACK_HOST, harness.LOOPBACK_PORT)')
BUILD=build/e2e-bench
JOBS=${JOBS:-2}

mkdir -p "$BUILD"
# Made once and kept: the preset compiles its path into this build.
if [ ! -s "$BUILD/loopback-cert.pem" ] || [ ! -s "$BUILD/loopback-key.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$BUILD/loopback-key.pem" -out "$BUILD/loopback-cert.pem" \
    -days 3650 -subj "/CN=$HOST" -addext "subjectAltName=IP:$HOST" 2>/dev/null
fi
cmake --preset e2e-bench >/dev/null
cmake --build --preset e2e-bench -j "$JOBS" >/dev/null

rm -rf "$BUILD/bench-limit"
cp -r "$REFERENCE" "$BUILD/bench-limit"
chmod -R u+w "$BUILD/bench-limit"
make -s -C "$BUILD/bench-limit" bare
# A second reference binary that also reports its start-up figures when it loads an https page (the reference
# itself only does for its app-scheme page), so NUBO's start on the https fixture has a like-for-like peer.
# It also traces the steps of its start as NUBO does (bench/e2e/peer_trace.sed): eight marks, or the patch missed.
sed 's/strcmp(mode, "startup") != 0) return;/(strcmp(mode, "startup") != 0 \&\& strcmp(mode, "https") != 0)) return;/' \
  "$BUILD/bench-limit/bare.c" | sed -f bench/e2e/peer_trace.sed >"$BUILD/bench-limit/bare_https.c"
grep -q 'strcmp(mode, "https") != 0)) return;' "$BUILD/bench-limit/bare_https.c"
[ "$(grep -c 'trace_mark("' "$BUILD/bench-limit/bare_https.c")" = 8 ]
cc -O2 -o "$BUILD/bench-limit/bare-https" "$BUILD/bench-limit/bare_https.c" $(pkg-config --cflags --libs webkit2gtk-4.1)

# A third copy with NUBO's window size (1360 x 860 instead of 800 x 600), a like-for-like peer for the round trips.
sed 's/gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);/gtk_window_set_default_size(GTK_WINDOW(win), 1360, 860);/' \
  "$BUILD/bench-limit/bare.c" >"$BUILD/bench-limit/bare_same_size.c"
grep -q 'GTK_WINDOW(win), 1360, 860)' "$BUILD/bench-limit/bare_same_size.c"
cc -O2 -o "$BUILD/bench-limit/bare-same-size" "$BUILD/bench-limit/bare_same_size.c" $(pkg-config --cflags --libs webkit2gtk-4.1)

# A fourth copy with 16 MiB bodies instead of 1 MiB: the peer of NUBO's 16 MiB uploads.
sed -e 's/#define MIB (1u << 20)/#define MIB (1u << 24)/' -e 's/MB = 1 << 20;/MB = 1 << 24;/' \
  "$BUILD/bench-limit/bare.c" >"$BUILD/bench-limit/bare_16mib.c"
grep -q '#define MIB (1u << 24)' "$BUILD/bench-limit/bare_16mib.c"
grep -q 'MB = 1 << 24;' "$BUILD/bench-limit/bare_16mib.c"
cc -O2 -o "$BUILD/bench-limit/bare-16mib" "$BUILD/bench-limit/bare_16mib.c" $(pkg-config --cflags --libs webkit2gtk-4.1)

python3 bench/e2e/bench.py --nubo "$BUILD/src/nubo-desktop" --bare "$BUILD/bench-limit/bare" --bare-https "$BUILD/bench-limit/bare-https" \
  --bare-same-size "$BUILD/bench-limit/bare-same-size" --bare-16mib "$BUILD/bench-limit/bare-16mib" \
  --cert "$BUILD/loopback-cert.pem" --key "$BUILD/loopback-key.pem" --rounds "$ROUNDS" --port "$PORT" \
  --timeline "$BUILD/startup-timeline.svg" "${@:2}"
