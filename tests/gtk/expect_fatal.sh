#!/usr/bin/env bash
# Runs a command and passes only if it exits with 101 after writing exactly one stderr line holding a text.
# Usage: expect_fatal.sh <expected text> <command> [args...]
set -uo pipefail
expected="$1"
shift
err="$(mktemp)"
trap 'rm -f "$err"' EXIT
timeout 60 "$@" 2>"$err" >/dev/null
status=$?
# Engine and toolkit chatter (warnings from GLib, Gtk, WebKit) is not ours: keep only our own lines.
ours="$(grep -v -E '^(\(|Gtk-|GLib|Gdk|WebKit|\*\*)' "$err" || true)"
lines="$(printf '%s' "$ours" | grep -c '' || true)"
if [[ "$status" -ne 101 ]]; then
  echo "exit status $status, expected 101; stderr:"; cat "$err"; exit 1
fi
if [[ "$lines" -ne 1 ]]; then
  echo "expected one line on stderr, got $lines:"; cat "$err"; exit 1
fi
if [[ "$ours" != *"$expected"* ]]; then
  echo "stderr line does not hold \"$expected\":"; echo "$ours"; exit 1
fi
echo "ok: $ours"
