#!/usr/bin/env bash
# Restores the pinned NuGet packages of packaging/nuget/pins.txt with the dotnet client into build/nuget/packages
# and checks each .nupkg against its pinned SHA-256. Prints nothing else on success; safe to run again.
# Usage: restore-nuget.sh            (the folder of a package is build/nuget/packages/<id in lower case>/<version>)
set -euo pipefail
cd "$(dirname "$0")/.."
pins=packaging/nuget/pins.txt
out="${PWD}/build/nuget"
packages="${out}/packages"
mkdir -p "${out}"

ids=() versions=() hashes=()
while read -r id version hash; do
  [[ -z "${id}" || "${id}" == \#* ]] && continue
  ids+=("${id}") versions+=("${version}") hashes+=("${hash}")
done <"${pins}"

verify() {
  local i=$1 lower folder nupkg
  lower=$(tr '[:upper:]' '[:lower:]' <<<"${ids[i]}")
  folder="${packages}/${lower}/${versions[i]}"
  nupkg="${folder}/${lower}.${versions[i]}.nupkg"
  [[ -f "${nupkg}" ]] || return 1
  echo "${hashes[i]}  ${nupkg}" | sha256sum --check --status
}

missing=0
for i in "${!ids[@]}"; do verify "${i}" || missing=1; done
((missing)) || exit 0

# A project that only downloads: no build, no target framework assets, nothing outside build/nuget.
{
  echo '<Project Sdk="Microsoft.NET.Sdk">'
  echo '  <PropertyGroup><TargetFramework>net10.0</TargetFramework></PropertyGroup>'
  echo '  <ItemGroup>'
  for i in "${!ids[@]}"; do echo "    <PackageDownload Include=\"${ids[i]}\" Version=\"[${versions[i]}]\" />"; done
  echo '  </ItemGroup>'
  echo '</Project>'
} >"${out}/restore.csproj"
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "${out}/restore.csproj" --packages "${packages}" \
  >"${out}/restore.log" 2>&1 || { cat "${out}/restore.log" >&2; exit 1; }

for i in "${!ids[@]}"; do
  if ! verify "${i}"; then
    echo "restore-nuget: ${ids[i]} ${versions[i]} does not match its pinned SHA-256 (${hashes[i]})" >&2
    exit 1
  fi
done
