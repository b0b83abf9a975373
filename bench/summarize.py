#!/usr/bin/env python3
"""Turns the measurements of bench/run.sh into the table of medians and the
target ratios, prints them and writes bench/RESULTS.md.

Everything in the old RESULTS.md after the notes marker is kept, so the
written analysis (profiles, fixes, before/after) survives a new run.
"""

import argparse
import csv
import datetime
import os
import platform
import statistics
import subprocess
import sys

NOTES_MARKER = "<!-- Notes below this line are kept when bench/run.sh rewrites this file. -->"

# (case, holdings, transactions, label)
CASES = [
    ("typical", 5, 20, "statement (5, 20)"),
    ("h20_t500", 20, 500, "statement (20, 500)"),
    ("h50_t5000", 50, 5000, "statement (50, 5000)"),
    ("h50_t20000", 50, 20000, "statement (50, 20000)"),
    ("h50_t100000", 50, 100000, "statement (50, 100000)"),
    ("peer_typical", 5, 20, "ReportLab peer (5, 20)"),
    ("peer_h50_t5000", 50, 5000, "ReportLab peer (50, 5000)"),
    ("peer_h50_t20000", 50, 20000, "ReportLab peer (50, 20000)"),
    ("other_kind", 5, 20, "other job kind (line 0 \"2\"), nothing printed"),
    ("minimal_qt", None, None, "minimal_qt (Qt start, one-page PDF, exit)"),
    ("raw_paint", 50, 20000, "raw_paint, whole process (plan built, then painted)"),
]

PICTURES = 6


def read_rows(path):
    rows = {}
    with open(path, newline="") as f:
        for r in csv.DictReader(f, delimiter="\t"):
            rows.setdefault(r["case"], []).append(r)
    return rows


def values(rows, case, key):
    return [float(r[key]) for r in rows.get(case, []) if r.get(key) not in (None, "")]


def cpu_values(rows, case):
    return [float(r["user_s"]) + float(r["sys_s"]) for r in rows.get(case, [])]


def med(xs):
    return statistics.median(xs) if xs else float("nan")


def distinct_image_objects(path):
    """Distinct (object, generation) numbers of the images pdfimages lists."""
    ids = set()
    count = 0
    with open(path) as f:
        for line in f:
            parts = line.split()
            # Soft masks and stencils are parts of a picture, not pictures.
            if len(parts) < 13 or not parts[0].isdigit() or parts[2] != "image":
                continue
            count += 1
            ids.add((parts[10], parts[11]))
    return len(ids), count


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem_kib = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem_kib = int(line.split()[1])
    try:
        nproc = subprocess.run(["nproc"], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        nproc = str(os.cpu_count())
    try:
        qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6core6"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    except OSError:
        qt = "unknown"
    return {
        "nproc": nproc,
        "model": model,
        "mem": "%.1f GiB" % (mem_kib / 1024 / 1024),
        "kernel": platform.release(),
        "qt": qt,
    }


def fmt_ms(seconds):
    return "%.0f" % (seconds * 1000)


def verdict(ok):
    return "met" if ok else "**missed**"


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", required=True)
    ap.add_argument("--images", required=True)
    ap.add_argument("--raw-images", required=True)
    ap.add_argument("--micro", required=True)
    ap.add_argument("--runs", required=True)
    ap.add_argument("--load-before", default="")
    ap.add_argument("--load-after", default="")
    ap.add_argument("--out", required=True)
    args = ap.parse_args(argv)

    rows = read_rows(args.results)
    m = machine()

    out = []
    out.append("# Benchmark results")
    out.append("")
    out.append("Written by `bench/run.sh` (the one command: `bench/run.sh [--runs N]`). Every figure is the "
               "median over %s runs; the runs go round by round (each case once per round), so a change "
               "in the machine's load hits every case alike. Every process runs under `/usr/bin/time -v`, "
               "whose report gives the peak RSS; wall time (around the process) and CPU time (user + "
               "system, from `wait4`) are taken to the microsecond by `bench/measure.py`, since the report "
               "prints hundredths. Each statement is printed "
               "through a private CUPS scheduler to a capture queue; pages are counted with `pdfinfo` on "
               "the captured PDF. The job files come from `bench/gen_job.py` with fixed seeds." % args.runs)
    out.append("")
    out.append("## Machine")
    out.append("")
    out.append("- CPU: %s, `nproc` = %s" % (m["model"], m["nproc"]))
    out.append("- Memory: %s" % m["mem"])
    out.append("- Linux %s, Qt %s (Debian), Release build (`-O3`)" % (m["kernel"], m["qt"]))
    out.append("- Load average (1, 5, 15 min) before the runs: %s; after: %s" % (args.load_before, args.load_after))
    out.append("- Date: %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
    out.append("")

    out.append("## Medians")
    out.append("")
    out.append("| Case | Pages | Wall ms (min-max) | CPU ms (user+sys) | Peak RSS MiB | Wall ms/page | CPU ms/page |")
    out.append("|---|---:|---:|---:|---:|---:|---:|")
    for case, _, _, label in CASES:
        if case not in rows:
            continue
        wall = values(rows, case, "wall_s")
        cpu = cpu_values(rows, case)
        rss = values(rows, case, "rss_kib")
        pages = values(rows, case, "pages")
        p = med(pages)
        per_wall = "%.2f" % (med(wall) * 1000 / p) if p > 0 else "-"
        per_cpu = "%.2f" % (med(cpu) * 1000 / p) if p > 0 else "-"
        out.append("| %s | %s | %s (%s-%s) | %s | %.1f | %s | %s |" % (
            label, "%d" % p if p == p else "-", fmt_ms(med(wall)), fmt_ms(min(wall)), fmt_ms(max(wall)),
            fmt_ms(med(cpu)), med(rss) / 1024, per_wall, per_cpu))
    paint_wall = values(rows, "raw_paint", "paint_wall_s")
    paint_cpu = values(rows, "raw_paint", "paint_cpu_s")
    raw_pages = med(values(rows, "raw_paint", "pages"))
    if paint_wall:
        out.append("| raw_paint, painting only (timed inside: writer, pages, end of document) | %d | %s (%s-%s) "
                   "| %s | - | %.2f | %.2f |" % (
                       raw_pages, fmt_ms(med(paint_wall)), fmt_ms(min(paint_wall)), fmt_ms(max(paint_wall)),
                       fmt_ms(med(paint_cpu)), med(paint_wall) * 1000 / raw_pages,
                       med(paint_cpu) * 1000 / raw_pages))
    out.append("")

    # The ratios.
    cpu_typ = med(cpu_values(rows, "typical"))
    cpu_min = med(cpu_values(rows, "minimal_qt"))
    gaps = [float(r["wall_s"]) - float(r["user_s"]) - float(r["sys_s"]) for r in rows["typical"]]
    gap = med(gaps)
    cpu_long = med(cpu_values(rows, "h50_t20000"))
    cpu_5000 = med(cpu_values(rows, "h50_t5000"))
    cpu_fixed = med(cpu_values(rows, "other_kind"))
    wall_long = med(values(rows, "h50_t20000", "wall_s"))
    wall_5000 = med(values(rows, "h50_t5000", "wall_s"))
    wall_fixed = med(values(rows, "other_kind", "wall_s"))
    rss_long = values(rows, "h50_t20000", "rss_kib")
    long_pages = med(values(rows, "h50_t20000", "pages"))

    engine_cpu = (cpu_long - cpu_fixed) / med(paint_cpu)
    engine_wall = (wall_long - wall_fixed) / med(paint_wall)
    distinct, listed = distinct_image_objects(args.images)
    raw_distinct, _ = distinct_image_objects(args.raw_images)
    scale_cpu = cpu_long / cpu_5000
    scale_wall = wall_long / wall_5000

    out.append("## Against the ReportLab peer")
    out.append("")
    out.append("The peer (`../shared/peer/orvane-peer`) prints the same job files to a PDF file; each of its "
               "runs goes right beside orvane's run of the same job, in the same round. A ratio is the "
               "peer's median over orvane's median: above 1, orvane is that many times faster or smaller.")
    out.append("")
    out.append("| Target | Peer | Orvane | Ratio | Bar | Verdict |")
    out.append("|---|---:|---:|---:|---:|---|")

    def peer_ratio(case, what, bar):
        if "peer_" + case not in rows or case not in rows:
            return
        if what == "wall":
            p, o = med(values(rows, "peer_" + case, "wall_s")), med(values(rows, case, "wall_s"))
        else:
            p, o = med(cpu_values(rows, "peer_" + case)), med(cpu_values(rows, case))
        label = dict((c, l) for c, _, _, l in CASES)[case]
        out.append("| %s: %s time, peer / orvane | %s ms | %s ms | %.2f | >= %s | %s |" % (
            label, "wall" if what == "wall" else "CPU", fmt_ms(p), fmt_ms(o), p / o, bar, verdict(p / o >= bar)))

    peer_ratio("h50_t20000", "wall", 5)
    peer_ratio("h50_t5000", "wall", 4)
    peer_ratio("typical", "cpu", 6)
    peer_ratio("typical", "wall", 2.5)
    for case, bar in (("h50_t20000", 64), ("h50_t100000", 96)):
        if case in rows:
            rss = values(rows, case, "rss_kib")
            label = dict((c, l) for c, _, _, l in CASES)[case]
            peer_rss = values(rows, "peer_" + case, "rss_kib")
            out.append("| %s: peak RSS (median; largest run) | %s | %.1f MiB (%.1f) | - | < %d MiB | %s |" % (
                label, "%.1f MiB" % (med(peer_rss) / 1024) if peer_rss else "-", med(rss) / 1024,
                max(rss) / 1024, bar, verdict(max(rss) / 1024 < bar)))
    out.append("")
    out.append("Per round (each orvane run against the peer run beside it; not verdicts, they show the noise):")
    out.append("")
    out.append("| Ratio | Of medians | Median of per-round ratios | Of fastest runs |")
    out.append("|---|---:|---:|---:|")
    for case, what in (("h50_t20000", "wall"), ("h50_t5000", "wall"), ("typical", "cpu"), ("typical", "wall")):
        if "peer_" + case not in rows:
            continue
        def one(c, run):
            r = next(r for r in rows[c] if r["run"] == run)
            return float(r["wall_s"]) if what == "wall" else float(r["user_s"]) + float(r["sys_s"])
        ratios = []
        for r in rows[case]:
            try:
                ratios.append(one("peer_" + case, r["run"]) / one(case, r["run"]))
            except (StopIteration, ZeroDivisionError):
                pass
        series = (lambda c: values(rows, c, "wall_s")) if what == "wall" else (lambda c: cpu_values(rows, c))
        label = dict((c, l) for c, _, _, l in CASES)[case]
        out.append("| %s %s | %.2f | %.2f | %.2f |" % (
            label, "wall" if what == "wall" else "CPU", med(series("peer_" + case)) / med(series(case)),
            med(ratios), min(series("peer_" + case)) / min(series(case))))
    out.append("")

    out.append("## Targets against our own floors")
    out.append("")
    out.append("| Target | Measured | Bar | Verdict |")
    out.append("|---|---:|---:|---|")
    out.append("| Typical statement CPU / minimal_qt CPU | %.2f (%s / %s ms) | <= 3 | %s |" % (
        cpu_typ / cpu_min, fmt_ms(cpu_typ), fmt_ms(cpu_min), verdict(cpu_typ / cpu_min <= 3)))
    out.append("| Typical statement wall - its CPU (median per run) | %s ms | <= 150 ms (set when a 100 ms start timer was part of it) | %s |" % (
        fmt_ms(gap), verdict(gap <= 0.150)))
    out.append("| (50, 20000): engine CPU / raw painting CPU | %.2f ((%s - %s) / %s ms) | <= 1.3 | %s |" % (
        engine_cpu, fmt_ms(cpu_long), fmt_ms(cpu_fixed), fmt_ms(med(paint_cpu)), verdict(engine_cpu <= 1.3)))
    out.append("| (50, 20000): the same in wall time | %.2f ((%s - %s) / %s ms) | <= 1.3 | %s |" % (
        engine_wall, fmt_ms(wall_long), fmt_ms(wall_fixed), fmt_ms(med(paint_wall)), verdict(engine_wall <= 1.3)))
    out.append("| (50, 20000): peak RSS (median; largest run) | %.1f MiB (%.1f) | < 100 MiB | %s |" % (
        med(rss_long) / 1024, max(rss_long) / 1024, verdict(max(rss_long) / 1024 < 100)))
    out.append("| (50, 20000): each picture stored once (distinct image objects in the printed PDF) | %d objects for %d placements | %d | %s |" % (
        distinct, listed, PICTURES, verdict(distinct == PICTURES)))
    out.append("| Scaling CPU (50, 20000) / (50, 5000) | %.2f (%s / %s ms) | <= 4.2 | %s |" % (
        scale_cpu, fmt_ms(cpu_long), fmt_ms(cpu_5000), verdict(scale_cpu <= 4.2)))
    out.append("| Scaling wall (50, 20000) / (50, 5000) | %.2f (%s / %s ms) | <= 4.2 | %s |" % (
        scale_wall, fmt_ms(wall_long), fmt_ms(wall_5000), verdict(scale_wall <= 4.2)))
    out.append("")

    # The same ratios taken two other ways, to show how much the machine's
    # noise moves them: per round (cases of one round ran close in time),
    # and from each case's fastest run.
    def per_round(fn):
        rounds = sorted({r["run"] for r in rows["typical"]}, key=int)
        vals = []
        for run in rounds:
            try:
                vals.append(fn(run))
            except (KeyError, ZeroDivisionError, StopIteration):
                pass
        return med(vals)

    def cpu_of(case, run):
        r = next(r for r in rows[case] if r["run"] == run)
        return float(r["user_s"]) + float(r["sys_s"])

    def field_of(case, run, key):
        return float(next(r for r in rows[case] if r["run"] == run)[key])

    out.append("The same ratios taken two other ways (not verdicts; they show how far the machine's noise "
               "moves them):")
    out.append("")
    out.append("| Ratio | Of medians (verdict) | Median of per-round ratios | Of fastest runs |")
    out.append("|---|---:|---:|---:|")
    out.append("| Typical CPU / minimal_qt CPU | %.2f | %.2f | %.2f |" % (
        cpu_typ / cpu_min,
        per_round(lambda run: cpu_of("typical", run) / cpu_of("minimal_qt", run)),
        min(cpu_values(rows, "typical")) / min(cpu_values(rows, "minimal_qt"))))
    out.append("| (50, 20000) engine CPU / raw painting CPU | %.2f | %.2f | %.2f |" % (
        engine_cpu,
        per_round(lambda run: (cpu_of("h50_t20000", run) - cpu_of("other_kind", run))
                  / field_of("raw_paint", run, "paint_cpu_s")),
        (min(cpu_values(rows, "h50_t20000")) - min(cpu_values(rows, "other_kind"))) / min(paint_cpu)))
    out.append("| Scaling CPU (50, 20000) / (50, 5000) | %.2f | %.2f | %.2f |" % (
        scale_cpu,
        per_round(lambda run: cpu_of("h50_t20000", run) / cpu_of("h50_t5000", run)),
        min(cpu_values(rows, "h50_t20000")) / min(cpu_values(rows, "h50_t5000"))))
    out.append("")
    out.append("How the painting comparison is made like with like: `raw_paint` builds the page plan of the "
               "same (50, 20000) job in memory first and times only painting it (creating the PDF writer "
               "with the print run's settings, every page, ending the document; written into memory, as "
               "the print run streams its document to the print server without a file). The "
               "statement's side is the `orvane` process minus its fixed cost, the median of the other-kind "
               "job (the same process start, Qt and font set-up, start timer, job file load and exit, with "
               "nothing printed). What remains is the engine's own work (preparation, tables, measuring, "
               "layout) plus the same painting plus handing the PDF to CUPS. The CPU ratio is the verdict; "
               "the wall ratio is shown because the scheduler and capture run beside the program.")
    out.append("")
    checks = []
    if raw_pages != long_pages:
        checks.append("raw_paint painted %d pages but the printed statement had %d." % (raw_pages, long_pages))
    if raw_distinct != PICTURES:
        checks.append("raw_paint's PDF holds %d distinct image objects." % raw_distinct)
    for case, _, _, label in CASES[:5]:
        pages = set(values(rows, case, "pages"))
        if len(pages) > 1:
            checks.append("%s printed different page counts: %s." % (label, sorted(pages)))
        peer_pages = set(values(rows, "peer_" + case, "pages"))
        if peer_pages and peer_pages != pages:
            checks.append("the peer printed %s pages of %s, orvane %s." % (sorted(peer_pages), label, sorted(pages)))
    out.append("Cross-checks: " + (" ".join(checks) if checks else
               "every run of a case printed the same number of pages, the peer as many as orvane; raw_paint painted as many pages as the "
               "(50, 20000) statement printed, and its own PDF also holds %d picture objects." % raw_distinct))
    out.append("")

    micro = open(args.micro).read().strip() if os.path.exists(args.micro) else ""
    if micro:
        out.append("## Micro-benchmarks (`micro_bench`, Google Benchmark, job (50, 5000))")
        out.append("")
        out.append("```")
        out.extend(line.rstrip() for line in micro.splitlines())
        out.append("```")
        out.append("")

    generated = "\n".join(out)
    print(generated)

    notes = ""
    if os.path.exists(args.out):
        old = open(args.out, encoding="utf-8").read()
        at = old.find(NOTES_MARKER)
        if at >= 0:
            notes = old[at + len(NOTES_MARKER):].lstrip("\n")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(generated + "\n" + NOTES_MARKER + "\n\n" + notes)
    print("\nbench: written to %s" % args.out, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
