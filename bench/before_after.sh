#!/usr/bin/env bash
# Two builds of orvane side by side on the same jobs: CPU time, wall time,
# peak RSS and the size of the document each one printed.
#
#   bench/before_after.sh [--runs N] [--peer] BEFORE AFTER JOB...
#
# BEFORE and AFTER are the programs (Release builds, e.g. an older commit's
# build-bench/orvane and this tree's); each JOB a job file (bench/gen_job.py,
# or examples/statement.job). Every job is printed N times (default 5) by
# each program through one private print server, round by round; within a
# round the two programs go in turn on each job, and which goes first
# alternates from round to round, so a change in the machine's load hits
# both alike. With --peer the ReportLab peer (../shared/peer/orvane-peer, or
# $ORVANE_PEER) prints each job in every round too, right after the pair.
# Times and peak RSS come from bench/measure.py; the size is that of the
# document the print server received, pages counted with pdfinfo.
#
# Prints one line per run (tab-separated: job, program, round, wall_s,
# user_s, sys_s, rss_kib, pdf_bytes, pages), then the medians per job and
# program, with the load average before and after. Needs cups, python3,
# poppler-utils and GNU time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
root=$(cd "$here/.." && pwd -P)
usage() {
    echo "usage: $0 [--runs N] [--peer] BEFORE AFTER JOB..." >&2
    exit 2
}
fail() {
    echo "before_after: $*" >&2
    exit 1
}

runs=5
peer=
while [ "$#" -gt 0 ]; do
    case "$1" in
        --runs) [ "$#" -ge 2 ] || usage; runs=$2; shift 2 ;;
        --peer) peer=${ORVANE_PEER:-$root/../shared/peer/orvane-peer}; shift ;;
        -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) usage ;;
        *) break ;;
    esac
done
case "$runs" in '' | *[!0-9]* | 0) usage ;; esac
[ "$#" -ge 3 ] || usage
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
jobs=()
for job in "$@"; do
    [ -f "$job" ] || fail "no such job file: $job"
    jobs+=("$(realpath "$job")")
done
[ -z "$peer" ] || [ -x "$peer" ] || fail "the ReportLab peer is missing: $peer (set ORVANE_PEER)"

work=$(mktemp -d /tmp/orvane-before-after-XXXXXX)
cleanup() {
    "$root/scripts/cups-private.sh" stop "$work/cups" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
# The scheduler runs its jobs as lp when started by root: lp must reach the folder.
chmod 0755 "$work"
mkdir "$work/cups"
"$root/scripts/cups-private.sh" start "$work/cups" >/dev/null || fail "the private print server did not start"
export CUPS_SERVER=$work/cups/cups.sock
export QT_QPA_PLATFORM=offscreen

results=$work/results.tsv
: >"$results"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# One print; appends its line. The program deletes its job file, so each run
# gets a fresh copy; the capture folder holds only this run's document.
run_one() {
    local label=$1 program=$2 job=$3 round=$4 line found= pages bytes
    cp "$job" "$work/run.job"
    line=$(python3 "$here/measure.py" "$work/out.txt" "$work/err.txt" -- "$program" "$work/run.job") || {
        cat "$work/err.txt" >&2
        fail "$label failed on $job"
    }
    for _ in $(seq 1 1200); do
        found=$(find "$work/cups/jobs" -maxdepth 1 -name 'job-*.pdf' | head -n 1)
        [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || fail "$label: the job did not reach the print server within 120 s"
    # The scheduler may still be writing it: wait until the capture is whole.
    for _ in $(seq 1 600); do
        tail -c 1024 "$found" | grep -q '%%EOF' && break
        sleep 0.1
    done
    bytes=$(stat -c %s "$found")
    pages=$(pdfinfo "$found" 2>/dev/null | awk '/^Pages:/ { print $2 }')
    rm -f "$found"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(basename "$job" .job)" "$label" "$round" "$line" "$bytes" "${pages:-0}" \
        | tee -a "$results"
}

run_peer() {
    local job=$1 round=$2 line pages bytes
    rm -f "$work/peer.pdf"
    line=$(python3 "$here/measure.py" "$work/out.txt" "$work/err.txt" -- /usr/bin/python3 "$peer" "$job" \
        -o "$work/peer.pdf") || {
        cat "$work/err.txt" >&2
        fail "the peer failed on $job"
    }
    bytes=$(stat -c %s "$work/peer.pdf")
    pages=$(pdfinfo "$work/peer.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
    printf '%s\tpeer\t%s\t%s\t%s\t%s\n' "$(basename "$job" .job)" "$round" "$line" "$bytes" "${pages:-0}" \
        | tee -a "$results"
}

printf 'job\tprogram\tround\twall_s\tuser_s\tsys_s\trss_kib\tpdf_bytes\tpages\n'
for round in $(seq 1 "$runs"); do
    for job in "${jobs[@]}"; do
        if [ $((round % 2)) -eq 1 ]; then
            run_one before "$before" "$job" "$round"
            run_one after "$after" "$job" "$round"
        else
            run_one after "$after" "$job" "$round"
            run_one before "$before" "$job" "$round"
        fi
        [ -z "$peer" ] || run_peer "$job" "$round"
    done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "load average (1, 5, 15 min) before: $load_before; after: $load_after"
python3 - "$results" <<'EOF'
import collections
import statistics
import sys

rows = collections.defaultdict(list)
order = []
with open(sys.argv[1]) as f:
    for line in f:
        job, program, _, wall, user, sys_, rss, size, pages = line.rstrip("\n").split("\t")
        key = (job, program)
        if key not in rows:
            order.append(key)
        rows[key].append((float(wall), float(user) + float(sys_), int(rss), int(size), int(pages)))

print("%-22s %-7s %6s %16s %10s %10s %12s" % ("job", "program", "pages", "wall ms (min-max)", "CPU ms",
                                             "RSS MiB", "PDF bytes"))
for key in order:
    r = rows[key]
    walls = [x[0] * 1000 for x in r]
    print("%-22s %-7s %6s %16s %10.0f %10.1f %12s" % (
        key[0], key[1], "/".join(sorted({str(x[4]) for x in r})),
        "%.0f (%.0f-%.0f)" % (statistics.median(walls), min(walls), max(walls)),
        statistics.median(x[1] * 1000 for x in r), statistics.median(x[2] / 1024 for x in r),
        "%.0f" % statistics.median(x[3] for x in r)))
EOF
