#!/usr/bin/env bash
# Signs one Windows program in place with Authenticode (osslsigncode, SHA-256), with the certificate
# scripts/package-windows.sh was given: NUBO_SIGN_PKCS12 (a PKCS#12 file), NUBO_SIGN_PASSWORD_FILE (a file holding its
# password) and, when set, NUBO_SIGN_TIMESTAMP_URL (the RFC 3161 time-stamp server that countersigns it).
# makensis runs it on the uninstaller and the installer it writes.
# Usage: sign-windows.sh FILE
set -euo pipefail
file=$1
: "${NUBO_SIGN_PKCS12:?}" "${NUBO_SIGN_PASSWORD_FILE:?}"
options=(-pkcs12 "${NUBO_SIGN_PKCS12}" -readpass "${NUBO_SIGN_PASSWORD_FILE}" -h sha256 -n NUBO)
[[ -n "${NUBO_SIGN_TIMESTAMP_URL:-}" ]] && options+=(-ts "${NUBO_SIGN_TIMESTAMP_URL}")
rm -f "${file}.signed"
osslsigncode sign "${options[@]}" -in "${file}" -out "${file}.signed" >/dev/null
mv "${file}.signed" "${file}"
