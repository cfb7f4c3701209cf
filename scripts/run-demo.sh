#!/usr/bin/env bash
# Builds nubo-desktop against the offline demo in demo/, served over https on the loopback origin (the hidden
# `loopback` preset's) with a self-signed certificate that only this build accepts, and starts it. Without a
# display it runs under xvfb-run, saves a screenshot and exits after a few seconds.
#
# The build is the `demo` preset (build/demo). Environment: NUBO_DEMO_SECONDS (headless run time before the
# screenshot, default 8),
# NUBO_DEMO_SCREENSHOT (headless screenshot path, default <build>/demo-screenshot.png).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/demo"
read -r origin_host origin_port < <(cd "$root/tests/e2e" &&
  python3 -c 'import harness; print(harness.LOOPBACK_HOST, harness.LOOPBACK_PORT)')
seconds="${NUBO_DEMO_SECONDS:-8}"
shot="${NUBO_DEMO_SCREENSHOT:-$build/demo-screenshot.png}"

bash "$root/scripts/install-deps.sh"
mkdir -p "$build"

# A certificate for the loopback host only; the build pins it for the hosted origin's host and trusts nothing else.
# The demo preset compiles in this path.
cert="$build/loopback-cert.pem"
key="$build/loopback-key.pem"
if [[ ! -s "$cert" || ! -s "$key" ]]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout "$key" -out "$cert" \
    -subj "/CN=$origin_host" -addext "subjectAltName=IP:$origin_host" 2>/dev/null
fi

# The preset's hosted origin is this address.
(cd "$root" && cmake --preset demo >/dev/null && cmake --build --preset demo -j2)

# The demo site, over https, stopped when this script ends.
python3 - "$root/demo" "$cert" "$key" "$origin_host" "$origin_port" <<'PY' &
import functools, http.server, ssl, sys
folder, cert, key, host, port = sys.argv[1:6]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
server = http.server.ThreadingHTTPServer((host, int(port)), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT

for _ in $(seq 50); do
  if python3 -c "import socket,sys; socket.create_connection(('$origin_host', $origin_port), 0.2)" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
echo "demo site: https://$origin_host:$origin_port/ (pid $server_pid)"

app="$build/src/nubo-desktop"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$app"
  exit $?
fi

echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): running under xvfb-run for ${seconds}s;"
echo "the screenshot goes to $shot"
# A fresh profile for the headless run, so it never touches the user's own data folder.
export XDG_DATA_HOME="$build/demo-data"
export NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" & app=$!
  sleep "$2"
  /usr/bin/python3 - "$3" <<"PY"
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
shot.savev(sys.argv[1], "png", [], [])
PY
  status=$?
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  exit $status
' demo "$app" "$seconds" "$shot"
echo "screenshot saved: $shot"
