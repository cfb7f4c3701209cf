#!/usr/bin/env bash
# Starts nubo-desktop under its own X server with a profile folder it cannot write and expects the fatal line:
#   unwritable  the folder exists without write permission (as root, with the capabilities that bypass it dropped)
#   full        the folder lies on a file system with no space left (a full tmpfs in a private mount namespace)
# Exits 77 (skipped) when this machine cannot make the case. Usage: profile_fatal.sh unwritable|full APP
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mode="$1"
app="$2"
tmp="$(mktemp -d)"
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
data="$tmp/data"
mkdir "$data"
expected="thread 'main' failed: Failed to setup app: the web view data folder $data/in.nubo.desktop is not writable"
env=(env XDG_DATA_HOME="$data" NO_AT_BRIDGE=1 GDK_BACKEND=x11)

case "$mode" in
  unwritable)
    mkdir -m 0555 "$data/in.nubo.desktop"
    drop=()
    [[ "$(id -u)" -ne 0 ]] || drop=(setpriv --inh-caps=-all --bounding-set=-all --)
    if "${drop[@]}" touch "$data/in.nubo.desktop/probe" 2>/dev/null; then
      echo "skipped: this user writes to a folder without write permission"
      exit 77
    fi
    "$here/expect_fatal.sh" "$expected: Permission denied" "${env[@]}" xvfb-run -a "${drop[@]}" "$app"
    ;;
  full)
    if ! unshare --map-root-user --mount true 2>/dev/null; then
      echo "skipped: no private mount namespace on this machine"
      exit 77
    fi
    # 64 KiB filled to the last block; creating the folder still works, writing to it does not.
    "$here/expect_fatal.sh" "$expected: No space left on device" "${env[@]}" xvfb-run -a \
      unshare --map-root-user --mount sh -c \
      'mount -t tmpfs -o size=64k tmpfs "$1" && { head -c 1M /dev/zero >"$1/fill" 2>/dev/null; exec "$2"; }' \
      sh "$data" "$app"
    ;;
  *)
    echo "usage: profile_fatal.sh unwritable|full APP" >&2
    exit 2
    ;;
esac
