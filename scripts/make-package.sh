#!/usr/bin/env bash
# Builds the Debian package out/orvane_<version>_<arch>.deb.
#
#   scripts/make-package.sh
#       installs what it needs (scripts/setup-debian.sh), builds the program
#       in build-package/ (Release, with Debian's hardening flags), packages
#       it and checks the package with lintian (errors fail the script).
#   scripts/make-package.sh --build-dir DIR [--out DIR] [--no-lintian]
#       packages the program already built in DIR (a tree configured from
#       this source); nothing is installed, configured or built.
#
# The package holds what `cmake --install` puts under /usr (the program,
# stripped, its manual page, the README and the example jobs), with the manual
# page, README and changelog compressed as Debian does, and the copyright file.
# Its dependencies are the shared libraries the program links (found by
# dpkg-shlibdeps) plus what it loads at run time without linking it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)

fail() {
    echo "make-package: $*" >&2
    exit 1
}

usage() {
    echo "Usage: $0 [--build-dir DIR] [--out DIR] [--no-lintian]" >&2
    exit 2
}

build_dir=''
out_dir=$root/out
run_lintian=yes
while [ "$#" -gt 0 ]; do
    case "$1" in
        --build-dir) [ "$#" -ge 2 ] || usage; build_dir=$2; shift 2 ;;
        --out) [ "$#" -ge 2 ] || usage; out_dir=$2; shift 2 ;;
        --no-lintian) run_lintian=no; shift ;;
        *) usage ;;
    esac
done

# Loaded at run time, never linked, so dpkg-shlibdeps cannot find them: the
# report's fonts (AR PL UMing for Chinese, HanaMinA, HanaMinB and BabelStone Han
# for the characters it lacks, Liberation Sans for the measuring
# box: its metrics decide line breaks, so not the look-alike
# fonts-liberation2) and Qt's own translations,
runtime_depends=(
    fonts-arphic-uming fonts-liberation fonts-hanazono fonts-babelstone-han qt6-translations-l10n
)
# and the offscreen and xcb platform plugins, Qt's CUPS print support plugin
# and the CUPS client library that plugin uses: named by the package that
# ships each file on this release (Debian 13 renamed some, libcups2 became
# libcups2t64), as dpkg-shlibdeps names what is linked.
runtime_files=(
    '*/qt6/plugins/platforms/libqoffscreen.so' '*/qt6/plugins/platforms/libqxcb.so'
    '*/qt6/plugins/printsupport/libcupsprintersupport.so' '*/libcups.so.2'
)

if [ -z "$build_dir" ]; then
    "$root/scripts/setup-debian.sh"
    build_dir=$root/build-package
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    ldflags=$(dpkg-buildflags --get LDFLAGS)
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF \
        -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
    cmake --build "$build_dir" --target orvane -j2
fi
[ -f "$build_dir/CMakeCache.txt" ] || fail "$build_dir is not a configured build tree"
build_dir=$(cd "$build_dir" && pwd -P)

work=$(mktemp -d /tmp/orvane-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The package's tree, laid out as in a source package (debian/orvane with
# its DEBIAN folder), which is where dpkg-shlibdeps expects the binary.
stage=$work/source/debian/orvane
mkdir -p "$stage/DEBIAN"

DESTDIR=$stage cmake --install "$build_dir" --prefix /usr >/dev/null ||
    fail "cmake --install failed (is $build_dir built from this source?)"
program=$stage/usr/bin/orvane
[ -x "$program" ] || fail "the install put no program in /usr/bin"
# Stripped as Debian's own packages are (dh_strip).
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$program"
docs=$stage/usr/share/doc/orvane

# The version is the program's own (the CMake project version). Asked from
# an empty folder, so that no file named --version is taken for a job.
version=$(cd "$work" && "$program" --version) || fail "the program did not tell its version"
version=${version#orvane }
case "$version" in
    '' | *[!0-9A-Za-z.+~-]*) fail "not a version: '$version'" ;;
esac
arch=$(dpkg --print-architecture)
changelog_version=$(sed -n '1s/^orvane (\([^)]*\)).*/\1/p' "$root/packaging/changelog")
[ "$changelog_version" = "$version" ] ||
    fail "packaging/changelog starts with version '$changelog_version', the program is $version: add an entry"

gzip -9n "$stage/usr/share/man/man1/orvane.1"
gzip -9n "$docs/README.md"
install -m 0644 "$root/packaging/copyright" "$docs/copyright"
# A package whose version has no Debian revision keeps its changelog as
# changelog.gz.
install -m 0644 "$root/packaging/changelog" "$docs/changelog"
gzip -9n "$docs/changelog"

# Whatever the umask was: folders and the program 0755, other files 0644.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$program"

printf 'Source: orvane\n\nPackage: orvane\nArchitecture: any\n' >"$work/source/debian/control"
shlibs=$(cd "$work/source" && dpkg-shlibdeps -O debian/orvane/usr/bin/orvane) || fail "dpkg-shlibdeps failed"
depends=${shlibs#shlibs:Depends=}
[ -n "$depends" ] && [ "$depends" != "$shlibs" ] || fail "dpkg-shlibdeps found no libraries: '$shlibs'"
for file in "${runtime_files[@]}"; do
    owner=$(dpkg -S "$file" 2>/dev/null | head -n 1) || true
    owner=${owner%%:*}
    [ -n "$owner" ] || fail "no installed package ships $file"
    runtime_depends+=("$owner")
done
for package in "${runtime_depends[@]}"; do
    # Named already (with a version) by a linked library: leave it at that.
    case ", $depends," in
        *", $package "* | *", $package,"* | *"| $package "* | *"| $package,"*) ;;
        *) depends="$depends, $package" ;;
    esac
done

installed_size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
    -e "s/@DEPENDS@/$depends/" "$root/packaging/control" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$out_dir"
deb=$out_dir/orvane_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "make-package: $deb"

if [ "$run_lintian" = yes ]; then
    command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup-debian.sh installs it)"
    lintian --info --fail-on error "$deb" || fail "lintian reported errors"
fi
