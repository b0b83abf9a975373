#!/usr/bin/env python3
"""Throughput of statement runs in parallel, through one private print server.

    bench/throughput.py [--runs-per-level N] [--rounds R] [--levels 1,2,4,8]
                        [--orvane PATH]

Builds orvane (Release) into build-bench/ unless it is there (or takes the
program given with --orvane, which should be a Release build), writes the
typical statement job (bench/gen_job.py: 5 holdings, 20 transactions, seed
1), starts a private CUPS scheduler (scripts/cups-private.sh) with its
capture queue, and for each level P prints N statements (default 48) with P
runs going at once: a new run starts as soon as one ends. A batch is timed
from its first start until every document has reached the capture folder.
It reports, per level, the median over R rounds (default 3) of:

- statements per second (N / batch wall time);
- CPU per statement of the orvane processes (user + system, from
  getrusage of the children), and of the print server (cupsd, from
  /proc/PID/stat; its backends run as its children and are not counted).

Prints a Markdown table on stdout.
"""

import argparse
import concurrent.futures
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.join(ROOT, "build-bench")


def say(text):
    print("throughput: " + text, file=sys.stderr, flush=True)


def build():
    orvane = os.path.join(BUILD, "orvane")
    if not os.access(orvane, os.X_OK):
        say("building (Release) into " + BUILD)
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DORVANE_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", BUILD, "--target", "orvane", "-j2"], check=True,
                       stdout=subprocess.DEVNULL)
    return orvane


def cpu_of(pid):
    """User + system seconds of process pid so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def batch(orvane, job_bytes, work, jobs_dir, cupsd, count, parallel, env):
    """Prints count statements, parallel at a time; returns (wall, orvane cpu, cupsd cpu)."""
    for name in os.listdir(jobs_dir):
        os.unlink(os.path.join(jobs_dir, name))
    paths = []
    for i in range(count):
        path = os.path.join(work, "job-%d.job" % i)
        with open(path, "wb") as f:
            f.write(job_bytes)
        paths.append(path)

    def run(path):
        done = subprocess.run([orvane, path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise RuntimeError("orvane exited %d: %s" % (done.returncode, done.stderr.decode(errors="replace")))

    cpu_before = children_cpu()
    cupsd_before = cpu_of(cupsd)
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=parallel) as pool:
        for result in pool.map(run, paths):
            pass
    deadline = time.monotonic() + 120
    while sum(1 for n in os.listdir(jobs_dir) if n.endswith(".pdf")) < count:
        if time.monotonic() > deadline:
            raise RuntimeError("the documents did not all arrive within 120 s")
        time.sleep(0.01)
    wall = time.monotonic() - start
    return wall, children_cpu() - cpu_before, cpu_of(cupsd) - cupsd_before


def main():
    parser = argparse.ArgumentParser(description="Throughput of parallel statement runs.")
    parser.add_argument("--runs-per-level", type=int, default=48)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--levels", default="1,2,4,8")
    parser.add_argument("--orvane", help="the program to run (default: build-bench/orvane, built if missing)")
    args = parser.parse_args()
    levels = [int(x) for x in args.levels.split(",")]

    orvane = os.path.abspath(args.orvane) if args.orvane else build()
    work = tempfile.mkdtemp(prefix="orvane-throughput-")
    os.chmod(work, 0o755)  # the scheduler's jobs run as lp when started by root
    cups = os.path.join(work, "cups")
    os.mkdir(cups)
    script = os.path.join(ROOT, "scripts", "cups-private.sh")
    try:
        typical = os.path.join(work, "typical.job")
        subprocess.run([sys.executable, os.path.join(HERE, "gen_job.py"), "--holdings", "5", "--transactions", "20",
                        "--seed", "1", typical], check=True)
        with open(typical, "rb") as f:
            job_bytes = f.read()
        subprocess.run([script, "start", cups], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(cups, "cupsd.pid")) as f:
            cupsd = int(f.read())
        env = dict(os.environ, CUPS_SERVER=os.path.join(cups, "cups.sock"), QT_QPA_PLATFORM="offscreen")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "PRINTER", "LPDEST"):
            env.pop(name, None)
        jobs_dir = os.path.join(cups, "jobs")
        load_before = open("/proc/loadavg").read().split()[:3]

        rows = []
        for parallel in levels:
            rounds = []
            for r in range(args.rounds):
                say("%d at once, round %d" % (parallel, r + 1))
                rounds.append(batch(orvane, job_bytes, work, jobs_dir, cupsd, args.runs_per_level, parallel, env))
            n = args.runs_per_level
            rows.append((parallel,
                         statistics.median(n / wall for wall, _, _ in rounds),
                         statistics.median(cpu / n * 1000 for _, cpu, _ in rounds),
                         statistics.median(server / n * 1000 for _, _, server in rounds),
                         statistics.median(wall / n * 1000 for wall, _, _ in rounds)))
        load_after = open("/proc/loadavg").read().split()[:3]
    finally:
        subprocess.run([script, "stop", cups], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)

    print("| Runs at once | Statements per second | CPU ms per statement (orvane) | CPU ms per statement "
          "(print server) | Wall ms per statement |")
    print("|---:|---:|---:|---:|---:|")
    for parallel, rate, cpu, server, wall in rows:
        print("| %d | %.2f | %.0f | %.1f | %.0f |" % (parallel, rate, cpu, server, wall))
    print()
    print("%d statements per level, median of %d rounds; nproc %d; load average before %s, after %s."
          % (args.runs_per_level, args.rounds, os.cpu_count(), " ".join(load_before), " ".join(load_after)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
