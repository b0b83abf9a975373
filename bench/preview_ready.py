#!/usr/bin/env python3
"""Measures how soon a preview is ready, and its peak memory.

    preview_ready.py [--orvane BINARY] [--holdings H] [--transactions T]
                     [--runs N]

Starts a bare X server (Xvfb, 1280x1024) with a window manager (openbox) and
a private print server (scripts/cups-private.sh), writes a preview job with
bench/gen_job.py and runs orvane on it, two runs a round, N rounds.

The first run of a round measures:
- ready: the wall time from the start until the "Print Preview" window is
  on screen with page 1 drawn (screenshots from the moment the window shows:
  the olive of the heading boxes and the cream of the banner at the top of
  page 1); the figure is when the screenshot that showed it was taken, so it
  errs late by at most one screenshot, and the CPU time and peak RSS "at
  ready" are read just before that screenshot. The rest of the statement may
  still be composing then;
- whole: the wall time until the program has stopped working (its CPU time,
  from /proc, has not grown for half a second): the statement is composed;
- the peak RSS (the kernel's high-water mark, VmHWM) once ready, and once the
  pages have been gone through with the keyboard from the first to the last
  (Page Down, as many times as there can be pages) and back (Page Up), each
  way until the program is idle again. Esc then closes the window; the run
  must end with status 0.
The second run presses Esc as soon as the window is ready and measures how
long the program then takes to end (with status 0): Esc while the pages are
still composing ends the run at once.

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


def page_drawn(display):
    # The screen's raw pixels, three bytes each; a colour is counted where it
    # starts on a pixel's first byte.
    shot = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                          env=dict(os.environ, DISPLAY=display), capture_output=True)
    if shot.returncode != 0:
        return False
    pixels = shot.stdout

    def count(rgb):
        n, at = 0, pixels.find(rgb)
        while at >= 0:
            if at % 3 == 0:
                n += 1
                at = pixels.find(rgb, at + 3)
            else:
                at = pixels.find(rgb, at + 1)
        return n

    return count(b"\x80\x80\x00") > 5000 and count(b"\xf7\xf3\xe6") > 20000


def keys(display, window, key, times):
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--delay", "1", "--repeat", str(times),
                    key], env=dict(os.environ, DISPLAY=display), check=True)


def wait_idle(proc, limit=600):
    """Waits until the process's CPU time has not grown for QUIET seconds; returns when it last grew."""
    last_cpu, last_growth = cpu_seconds(proc.pid), time.monotonic()
    while time.monotonic() - last_growth < QUIET:
        time.sleep(0.01)
        if proc.poll() is not None:
            raise RuntimeError(f"orvane ended with {proc.returncode} while it was to be idle")
        cpu = cpu_seconds(proc.pid)
        if cpu > last_cpu:
            last_cpu, last_growth = cpu, time.monotonic()
        if time.monotonic() - last_growth > limit:
            raise RuntimeError("not idle within the limit")
    return last_growth


def one_run(binary, job_source, display, env, work, pages, esc_at_ready):
    job = os.path.join(work, "preview.job")
    shutil.copyfile(job_source, job)
    log = open(os.path.join(work, "orvane.log"), "w")
    start = time.monotonic()
    proc = subprocess.Popen([binary, job], env=env, stdout=log, stderr=log)
    result = {}
    window = None
    while True:
        if proc.poll() is not None:
            raise RuntimeError(f"orvane ended with {proc.returncode} before it was ready")
        if time.monotonic() - start > 120:
            raise RuntimeError("not ready within 120 s")
        if window is None:
            time.sleep(0.005)
            window = preview_window(display)
            continue
        taken, taken_cpu, taken_peak = time.monotonic(), cpu_seconds(proc.pid), high_water_mib(proc.pid)
        if page_drawn(display):
            break
    result["ready"] = taken - start
    result["ready_cpu"] = taken_cpu
    result["ready_peak"] = taken_peak
    if esc_at_ready:
        pressed = time.monotonic()
        subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "Escape"],
                       env=dict(os.environ, DISPLAY=display))
        status = proc.wait(timeout=60)
        result["esc_to_end"] = time.monotonic() - pressed
        if status != 0:
            raise RuntimeError(f"orvane ended with {status} after Esc")
        return result
    result["whole"] = wait_idle(proc) - start
    result["whole_cpu"] = cpu_seconds(proc.pid)
    keys(display, window, "Next", pages)
    wait_idle(proc)
    keys(display, window, "Prior", pages)
    wait_idle(proc)
    result["scrolled_peak"] = high_water_mib(proc.pid)
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "Escape"],
                   env=dict(os.environ, DISPLAY=display))
    status = proc.wait(timeout=60)
    if status != 0:
        raise RuntimeError(f"orvane ended with {status} after Esc")
    return result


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
        # Page Down as many times as the statement can have pages (a page
        # holds at least 17 transaction rows); more presses change nothing.
        pages = args.transactions // 17 + 10
        runs = []
        for run in range(args.runs):
            full = one_run(args.orvane, job, display, env, work, pages, False)
            esc = one_run(args.orvane, job, display, env, work, pages, True)
            print(f"round {run + 1}: ready {full['ready'] * 1000:.0f} ms (CPU {full['ready_cpu'] * 1000:.0f} ms, "
                  f"peak {full['ready_peak']:.1f} MiB), whole {full['whole'] * 1000:.0f} ms "
                  f"(CPU {full['whole_cpu'] * 1000:.0f} ms), scrolled peak {full['scrolled_peak']:.1f} MiB; "
                  f"Esc at ready {esc['ready'] * 1000:.0f} ms: ended {esc['esc_to_end'] * 1000:.0f} ms later",
                  flush=True)
            runs += [full, esc]
        fulls = runs[0::2]

        def median(key, among, scale=1000.0):
            values = [r[key] * scale for r in among]
            return f"{statistics.median(values):.0f} (min {min(values):.0f}, max {max(values):.0f})"

        print(f"median of {args.runs} rounds: ready {median('ready', runs)} ms, ready CPU {median('ready_cpu', runs)} ms, "
              f"whole {median('whole', fulls)} ms, whole CPU {median('whole_cpu', fulls)} ms, "
              f"peak at ready {statistics.median(r['ready_peak'] for r in runs):.1f} MiB, "
              f"scrolled peak {statistics.median(r['scrolled_peak'] for r in fulls):.1f} MiB "
              f"(max {max(r['scrolled_peak'] for r in fulls):.1f}), "
              f"Esc at ready to end {median('esc_to_end', runs[1::2])} ms")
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
