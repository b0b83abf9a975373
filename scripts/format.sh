#!/usr/bin/env bash
# Formats the tracked C++ sources (*.cpp, *.h) with clang-format and the
# repository's .clang-format.
#
#   scripts/format.sh           formats them in place
#   scripts/format.sh --check   changes nothing; lists the files that need
#                               formatting and exits with status 1 if any do
#
# Needs clang-format (Debian: clang-format, installed by scripts/setup-debian.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$root"

check=false
case "${1:-}" in
'') ;;
--check) check=true ;;
*)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac
command -v clang-format >/dev/null || {
    echo "format: clang-format is missing (scripts/setup-debian.sh installs it)" >&2
    exit 1
}

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
[ "${#files[@]}" -gt 0 ] || exit 0

if ! $check; then
    clang-format -i --style=file -- "${files[@]}"
    exit 0
fi

unformatted=()
for file in "${files[@]}"; do
    if ! clang-format --style=file -- "$file" | cmp -s -- "$file" -; then
        unformatted+=("$file")
    fi
done
if [ "${#unformatted[@]}" -gt 0 ]; then
    printf '%s\n' "${unformatted[@]}"
    echo "format: ${#unformatted[@]} file(s) need formatting (scripts/format.sh)" >&2
    exit 1
fi
