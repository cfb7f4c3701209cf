#!/usr/bin/env bash
# Document start-up cost of the injected page scripts before and after minifying them: the shipped configuration
# built twice on the benchmark fixture's origin, embedding the readable scripts (NUBO_MINIFY_PAGE_SCRIPTS=OFF, in
# build/e2e-bench-readable) and the minified ones (build/e2e-bench), run in turns. Prints the injected bytes and
# Node's evaluation of the script library (bench/page_library_size.mjs), then the per-document figures in the real
# engine (bench/e2e/document_start.py). Figures only; gates nothing.
#
# Usage: flock /work/e2e.lock bench/run-document-start-bench.sh [ROUNDS [DOCUMENTS_PER_RUN]]   (default 5 and 20)
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-5}
DOCUMENTS=${2:-20}
read -r HOST PORT < <(cd tests/e2e && python3 -c 'import harness; print(harness.LOOPBACK_HOST, harness.LOOPBACK_PORT)')
BUILD=build/e2e-bench
READABLE=build/e2e-bench-readable
JOBS=${JOBS:-2}

mkdir -p "$BUILD"
# Made once and kept: the preset compiles its path into both builds.
if [ ! -s "$BUILD/loopback-cert.pem" ] || [ ! -s "$BUILD/loopback-key.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$BUILD/loopback-key.pem" -out "$BUILD/loopback-cert.pem" \
    -days 3650 -subj "/CN=$HOST" -addext "subjectAltName=IP:$HOST" 2>/dev/null
fi
cmake --preset e2e-bench -DNUBO_MINIFY_PAGE_SCRIPTS=ON >/dev/null
cmake --build --preset e2e-bench -j "$JOBS" >/dev/null
cmake --preset e2e-bench -B "$READABLE" -DNUBO_MINIFY_PAGE_SCRIPTS=OFF >/dev/null
cmake --build "$READABLE" -j "$JOBS" --target nubo-desktop >/dev/null

LIBRARY_DIR=$(mktemp -d)
trap 'rm -rf "$LIBRARY_DIR"' EXIT
node page_scripts/library.mjs >"$LIBRARY_DIR/readable.js"
NUBO_PAGE_SCRIPTS_DIR="$BUILD/page_scripts/minified" node page_scripts/library.mjs >"$LIBRARY_DIR/minified.js"
echo "=== Node: the script library, readable"
node bench/page_library_size.mjs
echo "=== Node: the script library, minified"
NUBO_PAGE_SCRIPTS_DIR="$BUILD/page_scripts/minified" node bench/page_library_size.mjs
echo "=== the real engine: readable against minified"
python3 bench/e2e/document_start.py --readable "$READABLE/src/nubo-desktop" --minified "$BUILD/src/nubo-desktop" \
  --cert "$BUILD/loopback-cert.pem" --key "$BUILD/loopback-key.pem" \
  --library-readable "$LIBRARY_DIR/readable.js" --library-minified "$LIBRARY_DIR/minified.js" \
  --rounds "$ROUNDS" --documents "$DOCUMENTS" --port "$PORT"
