#!/usr/bin/env bash
# Builds the Windows installer of nubo-desktop from the windows preset (a release build, the one the Windows tests
# run) with the shipped hosted origin: build/windows/nubo-desktop-setup-<version>.exe (NSIS; makensis warnings are
# errors). Its path is the last line printed.
#
# Signing: with NUBO_SIGN_PKCS12 (a PKCS#12 file) and NUBO_SIGN_PASSWORD_FILE (a file holding its password) set,
# nubo-desktop.exe, the uninstaller and the installer are signed with Authenticode (scripts/sign-windows.sh), and
# time-stamped by NUBO_SIGN_TIMESTAMP_URL when that is set; without them the build is unsigned and says so in one line.
#
# Options: --bootstrapper-url URL  where the installer fetches the WebView2 bootstrapper from (default:
#                                  Microsoft's permanent link); the installer check points it at a stand-in
#          --out DIR               the folder the installer is written to (default build/windows)
#          --version VERSION       the version the installer records (default: the project's)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$root/build/windows"
out="$build"
bootstrapper_url="https://go.microsoft.com/fwlink/p/?LinkId=2124703"
installer_version=""
loader="build/nuget/packages/microsoft.web.webview2/1.0.4314.35/build/native/x64/WebView2Loader.dll"

fail() {
  echo "package-windows: $*" >&2
  exit 1
}

while (($#)); do
  case "$1" in
    --bootstrapper-url) bootstrapper_url="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --version) installer_version="$2"; shift 2 ;;
    *) fail "unknown option $1" ;;
  esac
done
signing=0
if [[ -n "${NUBO_SIGN_PKCS12:-}" || -n "${NUBO_SIGN_PASSWORD_FILE:-}" ]]; then
  [[ -f "${NUBO_SIGN_PKCS12:-}" ]] || fail "NUBO_SIGN_PKCS12 names no file: ${NUBO_SIGN_PKCS12:-}"
  [[ -f "${NUBO_SIGN_PASSWORD_FILE:-}" ]] || fail "NUBO_SIGN_PASSWORD_FILE names no file: ${NUBO_SIGN_PASSWORD_FILE:-}"
  signing=1
fi
tools=(makensis x86_64-w64-mingw32-strip python3)
((signing)) && tools+=(osslsigncode)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

bash scripts/fetch-windows-sources.sh
bash scripts/restore-nuget.sh
[[ -f "$loader" ]] || fail "$loader is missing from the restored WebView2 package"

# -U takes an origin an earlier configure of this folder may have set back to the shipped default.
echo "=== package-windows: configure and build (release)"
cmake --preset windows -U NUBO_HOSTED_ORIGIN >/dev/null
nice -n 10 cmake --build --preset windows -j "$(nproc)" --target nubo-desktop
origin="$(sed -n 's/^NUBO_HOSTED_ORIGIN:STRING=//p' "$build/CMakeCache.txt")"
version="${installer_version:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")}"
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"
echo "hosted origin: $origin"

stage="$build/installer-stage"
rm -rf "$stage"
mkdir -p "$stage" "$out"
x86_64-w64-mingw32-strip -o "$stage/nubo-desktop.exe" "$build/src/nubo-desktop.exe"
python3 scripts/patch_bundle_type.py "$stage/nubo-desktop.exe" NSS
cp "$loader" "$stage/WebView2Loader.dll"

# makensis signs the uninstaller before packing it and the installer once written (!uninstfinalize, !finalize).
sign_define=()
if ((signing)); then
  [[ -n "${NUBO_SIGN_TIMESTAMP_URL:-}" ]] || echo "package-windows: NUBO_SIGN_TIMESTAMP_URL is not set: the signatures carry no time-stamp"
  bash scripts/sign-windows.sh "$stage/nubo-desktop.exe"
  sign_define=(-DSIGN="bash \"$root/scripts/sign-windows.sh\"")
else
  echo "package-windows: no certificate given (NUBO_SIGN_PKCS12, NUBO_SIGN_PASSWORD_FILE): the build is unsigned"
fi

installer="$out/nubo-desktop-setup-$version.exe"
echo "=== package-windows: makensis"
makensis -WX -V2 -NOCD \
  -DVERSION="$version" -DSTAGE="$stage" -DICON="$root/icons/icon.ico" -DOUTFILE="$installer" \
  -DBOOTSTRAPPER_URL="$bootstrapper_url" "${sign_define[@]}" packaging/windows/installer.nsi
echo "$installer"
