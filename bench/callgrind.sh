#!/usr/bin/env bash
# Instruction counts of whole statement runs, which the machine's load does
# not move: each job is printed once under valgrind's callgrind through a
# private print server, and the total count of instructions is printed.
#
#   bench/callgrind.sh ORVANE JOB... 
#
# ORVANE is the program to measure (a Release build, e.g. build-bench/orvane,
# or that of an older commit for a before/after pair); each JOB a job file
# (bench/gen_job.py). Prints "JOB instructions" per job; the callgrind output
# files are left in the current folder (callgrind.<job name>.out) for
# callgrind_annotate. Needs valgrind.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
[ "$#" -ge 2 ] || { echo "usage: $0 ORVANE JOB..." >&2; exit 2; }
orvane=$(realpath "$1")
shift
command -v valgrind >/dev/null || { echo "callgrind: valgrind is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/orvane-callgrind-XXXXXX)
cleanup() {
    "$root/scripts/cups-private.sh" stop "$work/cups" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"
mkdir "$work/cups"
"$root/scripts/cups-private.sh" start "$work/cups" >/dev/null
export CUPS_SERVER=$work/cups/cups.sock
export QT_QPA_PLATFORM=offscreen

for job in "$@"; do
    name=$(basename "$job" .job)
    cp "$job" "$work/run.job"
    valgrind --tool=callgrind --callgrind-out-file="callgrind.$name.out" "$orvane" "$work/run.job" \
        2>"$work/valgrind.txt" || { cat "$work/valgrind.txt" >&2; exit 1; }
    count=$(awk '/Collected :/ { print $NF }' "$work/valgrind.txt")
    echo "$name $count"
done
