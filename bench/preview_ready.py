#!/usr/bin/env python3
"""Measures how soon a preview is ready, and its peak memory.

    preview_ready.py [--orvane BINARY] [--holdings H] [--transactions T]
                     [--runs N] [--keep]

Starts a bare X server (Xvfb, 1280x1024) with a window manager (openbox) and
a private print server (scripts/cups-private.sh), writes a preview job with
bench/gen_job.py and runs orvane on it N times. A run is ready when its
"Print Preview" window is on screen and the program has stopped working:
its CPU time (from /proc) has not grown for half a second. The figure is
the wall time from the start to the last tick of CPU time before that quiet
spell; the peak RSS is the kernel's high-water mark (VmHWM) read once ready.
A screenshot then checks that a statement page is drawn (the olive of its
heading boxes and the cream of the banner at the top of page 1), and Esc
closes the window; the run must then end with status 0.

Prints one line per run and the medians.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICK = 1.0 / os.sysconf("SC_CLK_TCK")
QUIET = 0.5


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * TICK


def high_water_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def preview_window(display):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Print Preview$"],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return out.stdout.split()[0] if out.returncode == 0 and out.stdout.split() else None


def page_drawn(display, work):
    png = os.path.join(work, "screen.png")
    env = dict(os.environ, DISPLAY=display)
    if subprocess.run(["import", "-window", "root", "png:" + png], env=env).returncode != 0:
        return False
    out = subprocess.run(["convert", png, "-format", "%c", "histogram:info:-"], capture_output=True, text=True).stdout
    counts = {}
    for line in out.splitlines():
        if "#" in line and ":" in line:
            colour = line[line.index("#"):line.index("#") + 7]
            counts[colour] = counts.get(colour, 0) + int(line.split(":")[0])
    return counts.get("#808000", 0) > 5000 and counts.get("#F7F3E6", 0) > 20000


def one_run(binary, job_source, display, env, work):
    job = os.path.join(work, "preview.job")
    shutil.copyfile(job_source, job)
    log = open(os.path.join(work, "orvane.log"), "w")
    start = time.monotonic()
    proc = subprocess.Popen([binary, job], env=env, stdout=log, stderr=log)
    last_cpu = 0.0
    last_growth = start
    shown = False
    while True:
        time.sleep(0.01)
        now = time.monotonic()
        if proc.poll() is not None:
            raise RuntimeError(f"orvane ended with {proc.returncode} before it was ready")
        cpu = cpu_seconds(proc.pid)
        if cpu > last_cpu:
            last_cpu = cpu
            last_growth = now
        if not shown:
            shown = preview_window(display) is not None
        elif now - last_growth >= QUIET:
            break
        if now - start > 120:
            raise RuntimeError("not ready within 120 s")
    ready = last_growth - start
    peak = high_water_mib(proc.pid)
    drawn = page_drawn(display, work)
    window = preview_window(display)
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "Escape"],
                   env=dict(os.environ, DISPLAY=display))
    status = proc.wait(timeout=60)
    if status != 0:
        raise RuntimeError(f"orvane ended with {status} after Esc")
    return ready, peak, drawn, cpu


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvane", default=os.path.join(ROOT, "build", "orvane"))
    parser.add_argument("--holdings", type=int, default=50)
    parser.add_argument("--transactions", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args(argv)

    work = tempfile.mkdtemp(prefix="orvane-preview-bench-")
    os.chmod(work, 0o755)  # the print server runs its jobs as lp
    xvfb = openbox = None
    cups = os.path.join(work, "cups")
    os.mkdir(cups)
    try:
        job = os.path.join(work, "source.job")
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_job.py"), "--holdings", str(args.holdings),
                        "--transactions", str(args.transactions), "--output", "1", job], check=True)
        subprocess.run([os.path.join(ROOT, "scripts", "cups-private.sh"), "start", cups], check=True,
                       stdout=subprocess.DEVNULL)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=[write_end])
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 32)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        display = ":" + number.decode().strip()
        os.close(read_end)
        openbox = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        env = dict(os.environ, DISPLAY=display, CUPS_SERVER=os.path.join(cups, "cups.sock"), LANG="C")
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        readies, peaks = [], []
        for run in range(args.runs):
            ready, peak, drawn, cpu = one_run(args.orvane, job, display, env, work)
            print(f"run {run + 1}: ready {ready * 1000:.0f} ms (CPU {cpu * 1000:.0f} ms), peak RSS {peak:.1f} MiB, "
                  f"page drawn: {'yes' if drawn else 'NO'}", flush=True)
            if not drawn:
                raise RuntimeError("the screen showed no statement page once ready")
            readies.append(ready)
            peaks.append(peak)
        print(f"median of {args.runs}: ready {statistics.median(readies) * 1000:.0f} ms "
              f"(min {min(readies) * 1000:.0f}, max {max(readies) * 1000:.0f}), "
              f"peak RSS {statistics.median(peaks):.1f} MiB (max {max(peaks):.1f})")
    finally:
        for proc in (openbox, xvfb):
            if proc and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                proc.wait()
        subprocess.run([os.path.join(ROOT, "scripts", "cups-private.sh"), "stop", cups],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.environ.get("KEEP"):
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
