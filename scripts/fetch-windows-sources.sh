#!/usr/bin/env bash
# Downloads and unpacks the pinned sources the Windows cross build compiles itself (no MinGW packages exist for
# them): Brotli and ICU, the upstream tarballs of Debian 12's packages. Checked by SHA-256 before unpacking.
# Usage: fetch-windows-sources.sh [destination]   (default build/windows-deps; idempotent)
set -euo pipefail
cd "$(dirname "$0")/.."
dest=${1:-build/windows-deps}
pool=https://deb.debian.org/debian/pool/main

# name  pool path  SHA-256  unpacked folder
sources=(
  "brotli b/brotli/brotli_1.0.9.orig.tar.gz f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46 brotli-1.0.9"
  "icu i/icu/icu_72.1.orig.tar.gz a2d2d38217092a7ed56635e34467f92f976b370e20182ad325edea6681a71d68 icu"
)

mkdir -p "${dest}/downloads"
for entry in "${sources[@]}"; do
  read -r name path sha folder <<<"${entry}"
  [ -f "${dest}/${name}/.unpacked-${sha}" ] && continue
  tarball="${dest}/downloads/$(basename "${path}")"
  if [ ! -f "${tarball}" ] || ! echo "${sha}  ${tarball}" | sha256sum --check --status; then
    echo "downloading ${path}"
    curl -fsSL --retry 3 -o "${tarball}.part" "${pool}/${path}"
    mv "${tarball}.part" "${tarball}"
  fi
  if ! echo "${sha}  ${tarball}" | sha256sum --check --status; then
    echo "SHA-256 mismatch for ${tarball}: expected ${sha}" >&2
    exit 1
  fi
  rm -rf "${dest}/${name}"
  mkdir -p "${dest}/${name}"
  tar -xzf "${tarball}" -C "${dest}/${name}" --strip-components=1 --no-same-owner "${folder}"
  touch "${dest}/${name}/.unpacked-${sha}"
done
echo "Windows sources ready in ${dest}"
