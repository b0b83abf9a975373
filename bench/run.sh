#!/usr/bin/env bash
# The benchmark run: speed and memory of a statement run as measured facts.
#
#   bench/run.sh [--runs N] [--no-micro]
#
# 1. Builds orvane and the benchmark programs (Release) into build-bench/.
# 2. Writes the benchmark jobs with bench/gen_job.py (fixed seeds):
#    (holdings, transactions) = (5, 20), (20, 500), (50, 5000), (50, 20000),
#    (50, 100000), and the (5, 20) job as another kind of job (line 0 "2":
#    nothing printed).
# 3. Starts a private print server (scripts/cups-private.sh) and runs orvane
#    on each job N times (default 5) under /usr/bin/time -v (bench/measure.py:
#    peak RSS from its report, times to the microsecond), printing to it;
#    runs the floors the same number of times: minimal_qt (start Qt, write a
#    one-page PDF with one line of Chinese, exit) and raw_paint (paints the
#    page plan of the (50, 20000) job onto a PDF writer in memory, timing
#    only that); and runs the ReportLab peer (../shared/peer/orvane-peer, or
#    $ORVANE_PEER) on the (5, 20), (50, 5000) and (50, 20000) jobs, each run
#    right beside orvane's run of the same job (which of the two goes first
#    alternates from round to round). The peer writes its PDF to a file.
#    The runs go round by round (every case once per round), so a change in
#    the machine's load hits every case alike.
# 4. Runs micro_bench once (unless --no-micro).
# 5. Prints the table of medians and the target ratios, and writes them to
#    bench/RESULTS.md (what follows the notes marker there is kept).
#
# Needs: cmake, a C++ compiler, Qt 6, cups, poppler-utils, python3, GNU time
# (Debian package `time`) and, for the peer, python3-reportlab, python3-pil and
# fonts-arphic-uming; the Debian packages are installed here with apt-get when
# missing and run as root.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
root=$(cd "$here/.." && pwd -P)
build=$root/build-bench

runs=5
micro=yes
while [ "$#" -gt 0 ]; do
    case "$1" in
        --runs)
            [ "$#" -ge 2 ] || { echo "usage: $0 [--runs N] [--no-micro]" >&2; exit 2; }
            runs=$2
            shift 2
            ;;
        --runs=*) runs=${1#--runs=}; shift ;;
        --no-micro) micro=no; shift ;;
        -h | --help) sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "usage: $0 [--runs N] [--no-micro]" >&2; exit 2 ;;
    esac
done
case "$runs" in
    '' | *[!0-9]* | 0) echo "bench: --runs needs a positive number" >&2; exit 2 ;;
esac

say() { echo "bench: $*" >&2; }
fail() {
    echo "bench: $*" >&2
    exit 1
}

# What a build machine may lack: GNU time, and what the peer runs on.
peer=${ORVANE_PEER:-$root/../shared/peer/orvane-peer}
[ -x "$peer" ] || fail "the ReportLab peer is missing: $peer (set ORVANE_PEER)"
missing=()
[ -x /usr/bin/time ] || missing+=(time)
for pkg in python3-reportlab python3-pil fonts-arphic-uming; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        say "installing ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}" >/dev/null ||
            fail "could not install ${missing[*]}"
    else
        fail "missing Debian packages: ${missing[*]}"
    fi
fi
for tool in cmake python3 pdfinfo pdfimages lpstat; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-debian.sh installs it)"
done

say "building (Release) into $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_TESTS=OFF >/dev/null
targets=(orvane minimal_qt raw_paint)
[ "$micro" = yes ] && targets+=(micro_bench)
cmake --build "$build" --target "${targets[@]}" -j2 >"$build/bench-build.log" 2>&1 ||
    { tail -n 30 "$build/bench-build.log" >&2; fail "the build failed (log: $build/bench-build.log)"; }
orvane=$build/orvane
minimal_qt=$build/bench/minimal_qt
raw_paint=$build/bench/raw_paint

work=$(mktemp -d /tmp/orvane-bench-XXXXXX)
cleanup() {
    "$root/scripts/cups-private.sh" stop "$work/cups" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
# The scheduler runs its jobs as lp when started by root: lp must reach the folder.
chmod 0755 "$work"

# The cases: name, holdings, transactions, seed, job kind.
cases=(
    "typical 5 20 1 1"
    "h20_t500 20 500 2 1"
    "h50_t5000 50 5000 3 1"
    "h50_t20000 50 20000 4 1"
    "h50_t100000 50 100000 5 1"
    "other_kind 5 20 1 2"
)
# The cases the peer prints too.
peer_cases=" typical h50_t5000 h50_t20000 "
say "writing the jobs"
for c in "${cases[@]}"; do
    read -r name holdings transactions seed kind <<<"$c"
    python3 "$here/gen_job.py" --holdings "$holdings" --transactions "$transactions" --seed "$seed" \
        --kind "$kind" "$work/$name.job"
done

mkdir "$work/cups"
"$root/scripts/cups-private.sh" start "$work/cups" >/dev/null || fail "the private print server did not start"
export CUPS_SERVER=$work/cups/cups.sock
# Every program of the run draws on the same platform, with or without a display.
export QT_QPA_PLATFORM=offscreen

results=$work/results.tsv
printf 'case\trun\twall_s\tuser_s\tsys_s\trss_kib\tpages\tpaint_wall_s\tpaint_cpu_s\n' >"$results"
# A peer run; sets peer_pages (counted in its PDF).
run_peer() {
    local name=$1 run=$2
    rm -f "$work/peer.pdf"
    timed /usr/bin/python3 "$peer" "$work/$name.job" -o "$work/peer.pdf"
    peer_pages=$(pdfinfo "$work/peer.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
    printf 'peer_%s\t%s\t%s\t%s\t%s\t%s\t%s\t\t\n' "$name" "$run" "$wall" "$user" "$sys" "$rss" "${peer_pages:-0}" >>"$results"
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# Runs a command under /usr/bin/time -v (through measure.py, which takes the
# times to the microsecond); sets wall, user, sys (seconds) and rss (KiB).
timed() {
    local line
    line=$(python3 "$here/measure.py" "$work/out.txt" "$work/err.txt" -- "$@") || {
        cat "$work/err.txt" >&2
        fail "failed: $*"
    }
    IFS=$'\t' read -r wall user sys rss <<<"$line"
}

# Waits for the document of the job just printed (the capture folder holds
# nothing else: each one is moved away once counted) and sets pdf and pages.
wait_capture() {
    local found=
    for _ in $(seq 1 1200); do
        found=$(find "$work/cups/jobs" -maxdepth 1 -name 'job-*.pdf' | head -n 1)
        [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || fail "the job did not reach the print server within 120 s (log: $work/cups/log/error_log)"
    pdf=$found
    pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
}

say "running every case $runs times (round by round)"
for run in $(seq 1 "$runs"); do
    for c in "${cases[@]}"; do
        read -r name holdings transactions seed kind <<<"$c"
        with_peer=no
        [[ "$peer_cases" == *" $name "* ]] && with_peer=yes
        # Side by side: in odd rounds the peer goes first, in even ones orvane.
        [ "$with_peer" = yes ] && [ $((run % 2)) -eq 1 ] && run_peer "$name" "$run"
        # The program deletes its job file, so each run gets a fresh copy.
        cp "$work/$name.job" "$work/run.job"
        timed "$orvane" "$work/run.job"
        [ ! -e "$work/run.job" ] || fail "orvane left its job file ($name)"
        pages=0
        if [ "$kind" = 1 ]; then
            wait_capture
            # One document per case is kept for the picture check; the rest go.
            if [ "$run" -eq 1 ]; then
                mv "$pdf" "$work/$name.pdf"
            else
                rm -f "$pdf"
            fi
        fi
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t\t\n' "$name" "$run" "$wall" "$user" "$sys" "$rss" "$pages" >>"$results"
        [ "$with_peer" = yes ] && [ $((run % 2)) -eq 0 ] && run_peer "$name" "$run"
    done

    timed "$minimal_qt" "$work/minimal.pdf"
    printf 'minimal_qt\t%s\t%s\t%s\t%s\t%s\t1\t\t\n' "$run" "$wall" "$user" "$sys" "$rss" >>"$results"

    timed "$raw_paint" "$work/h50_t20000.job" "$work/raw.pdf"
    read -r _ raw_pages _ paint_wall _ paint_cpu _ <"$work/out.txt"
    printf 'raw_paint\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$run" "$wall" "$user" "$sys" "$rss" "$raw_pages" \
        "$paint_wall" "$paint_cpu" >>"$results"
    say "round $run of $runs done"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Pictures in the long statement: each should be stored once (distinct objects).
pdfimages -list "$work/h50_t20000.pdf" >"$work/images.txt"
pdfimages -list "$work/raw.pdf" >"$work/raw-images.txt"

micro_out=$work/micro.txt
: >"$micro_out"
if [ "$micro" = yes ]; then
    say "running micro_bench"
    "$build/bench/micro_bench" --job="$work/h50_t5000.job" --benchmark_min_time=0.5 \
        >"$micro_out" 2>"$work/micro-err.txt" || { cat "$work/micro-err.txt" >&2; fail "micro_bench failed"; }
fi

# The raw measurements stay in the build folder for a second look.
keep=$build/bench-last
mkdir -p "$keep"
cp "$results" "$work/images.txt" "$work/raw-images.txt" "$micro_out" "$keep/"
printf '%s\n%s\n' "$load_before" "$load_after" >"$keep/load.txt"

python3 "$here/summarize.py" \
    --results "$results" \
    --images "$work/images.txt" \
    --raw-images "$work/raw-images.txt" \
    --micro "$micro_out" \
    --runs "$runs" \
    --load-before "$load_before" \
    --load-after "$load_after" \
    --out "$here/RESULTS.md"
