#!/usr/bin/env bash
# Builds the Debian package of nubo-desktop from the release configuration (the `package` preset), with the
# shipped hosted origin: build/package/nubo-desktop_<version>_<arch>.deb. Its path is the last line printed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/package"
package=nubo-desktop
cd "$root"

fail() {
  echo "package-deb: $*" >&2
  exit 1
}

for tool in dpkg-buildflags dpkg-shlibdeps dpkg-gencontrol dpkg-deb dpkg-parsechangelog strip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
[[ -f scripts/patch_bundle_type.py ]] || fail "scripts/patch_bundle_type.py is missing: the bundle type cannot be set"

# Debian's compiler and linker flags (hardening included), as a Debian build passes them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_LDFLAGS_MAINT_APPEND=-Wl,--as-needed
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# -U takes an origin or test certificate that an earlier configure of this folder may have set back to the
# shipped defaults; the flags are Debian's, which only dpkg-buildflags knows.
echo "=== package: configure and build (release)"
cmake --preset package -U NUBO_HOSTED_ORIGIN -U NUBO_TLS_CERTIFICATE_FILE \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
nice -n 10 cmake --build --preset package -j "$(nproc)"
origin="$(sed -n 's/^NUBO_HOSTED_ORIGIN:STRING=//p' "$build/CMakeCache.txt")"
echo "hosted origin: $origin"

# One version everywhere: the project's, the Debian changelog's and the newest AppStream release.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
changelog_version="$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)"
metainfo_version="$(grep -o -m1 '<release version="[^"]*"' packaging/linux/in.nubo.desktop.metainfo.xml |
  sed 's/.*"\(.*\)"/\1/')"
[[ "$version" == "$changelog_version" ]] ||
  fail "packaging/debian/changelog is at $changelog_version, the project at $version: add a changelog entry"
[[ "$version" == "$metainfo_version" ]] ||
  fail "the metainfo's newest release is $metainfo_version, the project is at $version: add a <release>"

# The tree as dpkg's tools expect it: debian/ with control, changelog and copyright, the files in debian/<package>.
work="$build/deb"
tree="$work/debian/$package"
rm -rf "$work"
mkdir -p "$work/debian"
cp packaging/debian/control packaging/debian/changelog packaging/debian/copyright "$work/debian/"
DESTDIR="$tree" cmake --install "$build" >/dev/null

program="$tree/usr/bin/$package"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$program"
# After stripping: the marker is read-only data and survives it, but nothing may touch the file afterwards.
python3 scripts/patch_bundle_type.py "$program" DEB

docs="$tree/usr/share/doc/$package"
install -d "$docs"
install -m 0644 packaging/debian/copyright "$docs/copyright"
gzip -9n -c packaging/debian/changelog >"$docs/changelog.gz"
install -D -m 0644 packaging/debian/$package.lintian-overrides "$tree/usr/share/lintian/overrides/$package"
find "$tree/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f -exec chmod 0644 {} +
chmod 0755 "$program"

# Dependencies from the libraries the program links, never typed by hand.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)"
mkdir -m 0755 "$tree/DEBIAN"
(
  cd "$work"
  echo "misc:Depends=" >"debian/$package.substvars"
  dpkg-shlibdeps -T"debian/$package.substvars" "debian/$package/usr/bin/$package"
  dpkg-gencontrol -p"$package" -P"debian/$package" -T"debian/$package.substvars"
)
(cd "$tree" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$tree/DEBIAN/md5sums"
chmod 0644 "$tree/DEBIAN/md5sums"

deb="$build/${package}_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "$deb"
