#!/usr/bin/env bash
# Restores the pinned NuGet packages of packaging/nuget/pins.txt with the dotnet client and checks each .nupkg
# against its pinned SHA-256. Prints nothing else on success; safe to run again.
# - Microsoft.Web.WebView2 goes whole into build/nuget/packages/<id in lower case>/<version>.
# - Microsoft.Windows.SDK.CPP (about 820 MB unpacked) is kept as only the WinRT headers the toast code includes,
#   in a cache outside the clone keyed by the package's hash (NUBO_CACHE_DIR, else $XDG_CACHE_HOME/nubo-desktop,
#   else ~/.cache/nubo-desktop), so a fresh clone on a machine that has them restores nothing (in 0.03 s, against
#   about 5 s for the download and the extraction);
#   build/nuget/windows-sdk-cpp links to them.
# Usage: restore-nuget.sh
set -euo pipefail
cd "$(dirname "$0")/.."
pins=packaging/nuget/pins.txt
out="${PWD}/build/nuget"
packages="${out}/packages"
mkdir -p "${out}"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1

headers_id=Microsoft.Windows.SDK.CPP
# The headers the toast code includes; the extraction follows their includes within the package's winrt/ folder.
headers_roots=(windows.ui.notifications.h windows.data.xml.dom.h)

ids=() versions=() hashes=()
headers_version="" headers_hash=""
while read -r id version hash; do
  [[ -z "${id}" || "${id}" == \#* ]] && continue
  if [[ "${id}" == "${headers_id}" ]]; then
    headers_version=${version} headers_hash=${hash}
    continue
  fi
  ids+=("${id}") versions+=("${version}") hashes+=("${hash}")
done <"${pins}"

# Writes a project that only downloads the given "id version" pairs: no build, nothing outside its folder.
download_project() {
  local project=$1
  shift
  {
    echo '<Project Sdk="Microsoft.NET.Sdk">'
    echo '  <PropertyGroup><TargetFramework>net10.0</TargetFramework></PropertyGroup>'
    echo '  <ItemGroup>'
    while (($#)); do
      echo "    <PackageDownload Include=\"$1\" Version=\"[$2]\" />"
      shift 2
    done
    echo '  </ItemGroup>'
    echo '</Project>'
  } >"${project}"
}

restore() {
  local project=$1 into=$2 log=$3
  dotnet restore "${project}" --packages "${into}" >"${log}" 2>&1 || { cat "${log}" >&2; exit 1; }
}

nupkg_of() {
  local into=$1 id=$2 version=$3 lower
  lower=$(tr '[:upper:]' '[:lower:]' <<<"${id}")
  echo "${into}/${lower}/${version}/${lower}.${version}.nupkg"
}

matches() {
  local nupkg=$1 hash=$2
  [[ -f "${nupkg}" ]] && echo "${hash}  ${nupkg}" | sha256sum --check --status
}

# The whole packages.
verify() { matches "$(nupkg_of "${packages}" "${ids[$1]}" "${versions[$1]}")" "${hashes[$1]}"; }
missing=0
for i in "${!ids[@]}"; do verify "${i}" || missing=1; done
if ((missing)); then
  pairs=()
  for i in "${!ids[@]}"; do pairs+=("${ids[i]}" "${versions[i]}"); done
  download_project "${out}/restore.csproj" "${pairs[@]}"
  restore "${out}/restore.csproj" "${packages}" "${out}/restore.log"
  for i in "${!ids[@]}"; do
    if ! verify "${i}"; then
      echo "restore-nuget: ${ids[i]} ${versions[i]} does not match its pinned SHA-256 (${hashes[i]})" >&2
      exit 1
    fi
  done
fi

# The SDK's headers.
[[ -n "${headers_hash}" ]] || { echo "restore-nuget: ${pins} pins no ${headers_id}" >&2; exit 1; }
if [[ -n "${NUBO_CACHE_DIR:-}" ]]; then
  cache_root="${NUBO_CACHE_DIR}/windows-sdk-cpp"
elif [[ -n "${XDG_CACHE_HOME:-}" || -n "${HOME:-}" ]]; then
  cache_root="${XDG_CACHE_HOME:-${HOME}/.cache}/nubo-desktop/windows-sdk-cpp"
else
  cache_root="${out}/cache/windows-sdk-cpp"  # no home: inside the clone, restored again in the next one
fi
cache="${cache_root}/${headers_hash}"
if [[ ! -f "${cache}/complete" ]]; then
  mkdir -p "${cache_root}"
  work=$(mktemp -d "${cache_root}/restore.XXXXXX")
  trap 'rm -rf "${work}"' EXIT
  download_project "${work}/restore.csproj" "${headers_id}" "${headers_version}"
  restore "${work}/restore.csproj" "${work}/packages" "${work}/restore.log"
  nupkg=$(nupkg_of "${work}/packages" "${headers_id}" "${headers_version}")
  if ! matches "${nupkg}" "${headers_hash}"; then
    echo "restore-nuget: ${headers_id} ${headers_version} does not match its pinned SHA-256 (${headers_hash})" >&2
    exit 1
  fi
  python3 scripts/extract_sdk_headers.py "${nupkg}" "${work}/headers" "${headers_roots[@]}"
  echo "${headers_id} ${headers_version}" >"${work}/headers/complete"
  rm -rf "${cache}"
  mv "${work}/headers" "${cache}"
fi
ln -sfn "${cache}" "${out}/windows-sdk-cpp"
