#!/usr/bin/env bash
# Builds the .deb (scripts/package-deb.sh) and checks it as a desktop meets it: desktop-file-validate,
# appstreamcli and lintian on the packaged files, then installs it with apt-get, starts and drives the installed
# program (installed_app.py) and removes the package again. Needs root or sudo; refuses when nubo-desktop is
# already installed, so it never replaces or removes someone's installation.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
package=nubo-desktop
app_id=in.nubo.desktop
sudo_cmd=()
[[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)

installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; }
if installed; then
  echo "check-package: $package is installed on this machine; remove it first" >&2
  exit 1
fi

work="$(mktemp -d)"
we_installed=0
cleanup() {
  if ((we_installed)) && installed; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq "$package" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

bash scripts/package-deb.sh | tee "$work/package.log"
deb="$(tail -n1 "$work/package.log")"
[[ -f "$deb" ]] || { echo "check-package: no package at '$deb'" >&2; exit 1; }

# The files as they are in the package, not as they are in the source tree.
dpkg-deb -x "$deb" "$work/root"

echo "=== package: desktop-file-validate"
out="$(desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" 2>&1)" || { echo "$out"; exit 1; }
# Hints count too: the entry is kept free of them.
[[ -z "$out" ]] || { echo "$out"; exit 1; }

echo "=== package: appstreamcli validate"
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$app_id.metainfo.xml"

echo "=== package: lintian"
# Errors and warnings fail; the lower levels are shown. A tag that must stay is overridden in the package
# (packaging/debian/nubo-desktop.lintian-overrides), each with its reason.
lintian --fail-on error,warning --display-info --pedantic "$deb"

echo "=== package: install"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$deb"
we_installed=1
installed || { echo "check-package: apt-get did not install $package" >&2; exit 1; }

echo "=== package: the installed program"
python3 tests/package/installed_app.py --app "/usr/bin/$package" \
  --entry "/usr/share/applications/$app_id.desktop" --work-dir "$work/run"

echo "=== package: remove"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq "$package"
we_installed=0
if installed || [[ -e "/usr/bin/$package" ]]; then
  echo "check-package: $package is still installed after apt-get purge" >&2
  exit 1
fi
echo "check-package: $(basename "$deb") built, validated, installed, run and removed"
