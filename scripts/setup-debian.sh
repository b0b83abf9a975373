#!/usr/bin/env bash
# Installs everything Orvane needs to build, test and print its example on
# Debian 12 or 13 (the same package names on both). Run as root; non-interactive; safe to run again: when every
# package is already installed it does nothing (and then also works as a
# normal user).
#
# The system CUPS service is not needed (the tests and the example run a
# private scheduler), so no service is started while packages are installed:
# in containers starting one would fail the install.
set -euo pipefail

packages=(
    # build
    build-essential cmake g++ pkg-config clang
    qt6-base-dev libgl-dev libcups2-dev libpng-dev zlib1g-dev
    # the PDF writer's faces: HarfBuzz's subsetter, and fontconfig to find the faces' files;
    # its streams deflated with libdeflate
    libharfbuzz-dev libfontconfig-dev libdeflate-dev
    # translations: lrelease at build time, Qt's own translations at run time
    qt6-l10n-tools qt6-translations-l10n
    # tests
    libgtest-dev googletest
    # printing: the private scheduler, its tools, reading the PDFs back
    cups cups-client cups-bsd poppler-utils
    # the jobs' attributes as the print server holds them (ipptool)
    cups-ipp-utils
    # checking every PDF as an archive file: PDFBox's PDF/A-1b preflight
    # (with the jars it needs on Java 17) and qpdf; the PDF tests read the
    # written files back with libqpdf
    libpdfbox2-java libactivation-java libjaxb-api-java default-jre-headless qpdf libqpdf-dev
    # fonts the statement is drawn with (Hanazono and BabelStone Han: the
    # characters AR PL UMing lacks, CJK extensions and the replacement character)
    fonts-arphic-uming fonts-liberation fonts-hanazono fonts-babelstone-han
    # tests that run the program as another user or on a read-only mount
    # (a minimal Debian root lacks them)
    util-linux mount
    # the Release suite in a fresh Debian 13 root (scripts/debian-root.sh)
    debootstrap
    # tests of the windows on a virtual display
    xvfb xdotool openbox x11-utils imagemagick xclip
    # the windows read as a screen reader reads them: a D-Bus session
    # (dbus-run-session), the accessibility bus and registry, and AT-SPI from Python
    dbus at-spi2-core python3-pyatspi
    # benchmarks (bench/run.sh): GNU time, Google Benchmark
    time libbenchmark-dev
    # the Debian package (scripts/make-package.sh) and its manual page
    dpkg-dev lintian man-db groff-base
    # formatting the sources (scripts/format.sh)
    clang-format
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "setup: all packages already installed"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing: ${missing[*]}" >&2
    echo "setup: run scripts/setup-debian.sh as root to install them" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive

# Forbid service starts during the install, unless the machine already has
# its own rule for that (then it is left as it is).
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 0755 "$policy"
    trap 'rm -f "$policy"' EXIT
fi

# A fresh machine often runs its daily upgrade at boot: wait for the package
# manager's lock (up to 15 minutes) instead of failing on it.
lock_wait=(-o DPkg::Lock::Timeout=900)
apt-get "${lock_wait[@]}" update
apt-get "${lock_wait[@]}" install -y --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
    "${packages[@]}"

for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [ "$status" != installed ]; then
        echo "setup: $package did not install" >&2
        exit 1
    fi
done
echo "setup: done"
