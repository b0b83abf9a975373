#!/usr/bin/env bash
# Prints the bundled example statement (examples/statement.job) through a
# private print server and leaves the printed PDF in out/statement.pdf.
# Run from anywhere, as root on a fresh Debian 12 or 13 (it installs what it needs).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$root"

fail() {
    echo "print-example: $*" >&2
    exit 1
}

# ORVANE_PROGRAM=PATH prints with a program already built or installed
# (/usr/bin/orvane of the package) instead of building one.
program=${ORVANE_PROGRAM:-}
if [ -z "$program" ]; then
    scripts/setup-debian.sh
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
    cmake --build build --target orvane -j2
    program=build/orvane
fi
[ -x "$program" ] || fail "$program was not built"
[ -f examples/statement.job ] || fail "examples/statement.job is missing"

work=$(mktemp -d /tmp/orvane-example-XXXXXX)
cleanup() {
    scripts/cups-private.sh stop "$work/cups" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The scheduler runs its jobs as lp when started by root: lp must reach it.
chmod 0755 "$work"
mkdir "$work/cups"
scripts/cups-private.sh start "$work/cups" >/dev/null || fail "the private print server did not start"
export CUPS_SERVER=$work/cups/cups.sock

# The program deletes its job file when done, so it gets a copy.
cp examples/statement.job "$work/statement.job"
status=0
"$program" "$work/statement.job" || status=$?
[ "$status" -eq 0 ] || fail "orvane ended with exit status $status; nothing to collect"

# The newest captured document (job-N.pdf with the highest N), if any.
newest_pdf() {
    local file number best=-1 path=''
    for file in "$1"/job-*.pdf; do
        [ -f "$file" ] || continue
        number=${file##*/job-}
        number=${number%.pdf}
        case "$number" in '' | *[!0-9]*) continue ;; esac
        if [ "$number" -gt "$best" ]; then
            best=$number
            path=$file
        fi
    done
    echo "$path"
}

# The job reaches the capture folder shortly after the program has sent it.
pdf=''
for _ in $(seq 1 600); do
    pdf=$(newest_pdf "$work/cups/jobs")
    [ -n "$pdf" ] && [ -z "$(lpstat -o 2>/dev/null)" ] && break
    sleep 0.1
done
[ -n "$pdf" ] || fail "no document reached the print server within 60 s (log: $(tail -n 5 "$work/cups/log/error_log" 2>/dev/null))"

mkdir -p out
cp "$pdf" out/statement.pdf
pages=$(pdfinfo out/statement.pdf 2>/dev/null | awk '/^Pages:/ { print $2 }')
echo "The printed statement (${pages:-?} page(s)) is in $root/out/statement.pdf"
