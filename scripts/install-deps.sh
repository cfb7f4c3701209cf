#!/usr/bin/env bash
# Installs every Debian package that building, running and testing NUBO desktop needs. Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nlohmann-json3-dev libbrotli-dev libicu-dev libnotify-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine64 icu-devtools
  clang-19 libclang-rt-19-dev llvm
  libpng-dev python3-pil
  xvfb xauth webkit2gtk-driver openssl python3 python3-gi gir1.2-gtk-3.0
  dbus dbus-x11 at-spi2-core python3-dbusmock python3-pyatspi openbox xdotool x11-utils
  weston hunspell-en-us
  dpkg-dev desktop-file-utils appstream lintian nsis osslsigncode
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
# Node.js may come from outside Debian's package (the machine's own node, with its own npm): accept any node >= 20.
# npm installs the build's page-script minifier and the type check's compiler from their lock files.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
fi
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
