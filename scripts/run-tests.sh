#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero if any test fails.
# Run from anywhere, as root on a fresh Debian 12 or 13 (it installs what it needs).
#
# Two suites, each where it tells most within the CI's time on two cores:
# - the AddressSanitizer and UndefinedBehaviorSanitizer suite (build-asan/)
#   here (Debian 12 in the CI: Qt 6.4);
# - the Release suite (build/, with the package test) in a fresh Debian 13
#   root (Qt 6.8) made with debootstrap (scripts/debian-root.sh), which is
#   made while the sanitizer build runs here.
# ORVANE_RELEASE_ROOT=none runs the Release suite here instead (a machine
# that cannot reach the Debian archive); =SUITE in a root of that suite.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$root"

scripts/setup-debian.sh
release_root=${ORVANE_RELEASE_ROOT:-trixie}

release_suite() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
    cmake --build build -j2
    ctest --test-dir build --output-on-failure -j2 --timeout 300
}
if [ "${1:-}" = --release-suite ]; then
    release_suite
    exit
fi

if [ "$release_root" = none ]; then
    release_suite
else
    # The root is made (debootstrap, then scripts/setup-debian.sh in it) in
    # the background; removed at the end whatever happens.
    rootdir=$(mktemp -d "/var/tmp/orvane-$release_root-XXXXXX")
    prepare_pid=''
    cleanup() {
        local status=$?
        [ -z "$prepare_pid" ] || { kill "$prepare_pid" 2>/dev/null; wait "$prepare_pid" 2>/dev/null; } || true
        if findmnt -rn -o TARGET | grep -q "^$rootdir/"; then
            echo "run-tests: $rootdir still has mounts; left in place" >&2
        else
            rm -rf --one-file-system "$rootdir" "$rootdir.prepare.log"
        fi
        exit "$status"
    }
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    started=$SECONDS
    ORVANE_ROOT_DIR=$rootdir ORVANE_ROOT_KEEP=1 scripts/debian-root.sh "$release_root" true \
        >"$rootdir.prepare.log" 2>&1 &
    prepare_pid=$!
fi

# The same tests with AddressSanitizer and UndefinedBehaviorSanitizer built
# into the program, the library and the tests.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON
cmake --build build-asan -j2
ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j2 --timeout 600

if [ "$release_root" != none ]; then
    status=0
    wait "$prepare_pid" || status=$?
    prepare_pid=''
    cat "$rootdir.prepare.log"
    [ "$status" -eq 0 ] || { echo "run-tests: the $release_root root could not be made" >&2; exit 1; }
    echo "run-tests: the $release_root root was ready $((SECONDS - started)) s after the start"
    ORVANE_ROOT_DIR=$rootdir scripts/debian-root.sh "$release_root" scripts/run-tests.sh --release-suite
    echo "run-tests: all tests passed: the sanitizer suite here, the Release suite on $release_root"
else
    echo "run-tests: all tests passed, also with the sanitizers"
fi
