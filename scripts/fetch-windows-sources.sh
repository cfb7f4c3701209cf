#!/usr/bin/env bash
# Downloads and unpacks the pinned sources the Windows cross build compiles itself (no MinGW packages exist for
# them): Brotli and ICU, the upstream tarballs of Debian 12's source packages, fetched by apt from the archives
# this machine's apt is configured with (its deb entries read as deb-src, in an apt state of our own under the
# destination). Checked by SHA-256 before unpacking.
# Usage: fetch-windows-sources.sh [destination]   (default build/windows-deps; idempotent)
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p "${1:-build/windows-deps}"
dest=$(cd "${1:-build/windows-deps}" && pwd)

# name  source package  upstream tarball  SHA-256  unpacked folder
sources=(
  "brotli brotli brotli_1.0.9.orig.tar.gz f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46 brotli-1.0.9"
  "icu icu icu_72.1.orig.tar.gz a2d2d38217092a7ed56635e34467f92f976b370e20182ad325edea6681a71d68 icu"
)

matches() { [ -f "$2" ] && echo "$1  $2" | sha256sum --check --status; }

# The machine's archives as source archives: one-line "deb" entries become "deb-src", deb822 entries whose Types
# name deb take "Types: deb-src"; everything else (addresses, suites, keys) stays as configured.
apt="${dest}/apt"
write_source_lists() {
  rm -rf "${apt}"
  mkdir -p "${apt}/sources.list.d" "${apt}/lists/partial" "${apt}/cache/archives/partial"
  : >"${apt}/sources.list"
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "${file}" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "${file}" >>"${apt}/sources.list"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "${file}" ] && sed 's/^Types:.*\<deb\>.*/Types: deb-src/' "${file}" >"${apt}/sources.list.d/$(basename "${file}")"
  done
  return 0
}
apt_get() {
  apt-get -q -o Dir::Etc::SourceList="${apt}/sources.list" -o Dir::Etc::SourceParts="${apt}/sources.list.d" \
    -o Dir::State::Lists="${apt}/lists" -o Dir::Cache="${apt}/cache" "$@"
}

mkdir -p "${dest}/downloads"
wanted=()
for entry in "${sources[@]}"; do
  read -r name package tarball sha folder <<<"${entry}"
  [ -f "${dest}/${name}/.unpacked-${sha}" ] || matches "${sha}" "${dest}/downloads/${tarball}" || wanted+=("${package}")
done
if ((${#wanted[@]})); then
  echo "fetching the sources of ${wanted[*]} with apt"
  write_source_lists
  apt_get update >"${apt}/update.log" 2>&1 || { cat "${apt}/update.log" >&2; exit 1; }
  (cd "${dest}/downloads" && apt_get source --download-only "${wanted[@]}") >"${apt}/source.log" 2>&1 ||
    { cat "${apt}/source.log" >&2; exit 1; }
fi

for entry in "${sources[@]}"; do
  read -r name package tarball sha folder <<<"${entry}"
  [ -f "${dest}/${name}/.unpacked-${sha}" ] && continue
  if ! matches "${sha}" "${dest}/downloads/${tarball}"; then
    echo "SHA-256 mismatch or missing ${dest}/downloads/${tarball}: expected ${sha}" >&2
    exit 1
  fi
  rm -rf "${dest:?}/${name}"
  mkdir -p "${dest}/${name}"
  tar -xzf "${dest}/downloads/${tarball}" -C "${dest}/${name}" --strip-components=1 --no-same-owner "${folder}"
  touch "${dest}/${name}/.unpacked-${sha}"
done
echo "Windows sources ready in ${dest}"
