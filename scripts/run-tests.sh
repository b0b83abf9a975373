#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero if any test fails.
# Run from anywhere, as root on a fresh Debian 12 (it installs what it needs).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$root"

scripts/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2 --timeout 300

# The same tests again with AddressSanitizer and UndefinedBehaviorSanitizer
# built into the program, the library and the tests.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON
cmake --build build-asan -j2
ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j2 --timeout 600
echo "run-tests: all tests passed, also with the sanitizers"
