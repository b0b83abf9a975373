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
echo "run-tests: all tests passed"
