#!/usr/bin/env python3
"""Runs one command under /usr/bin/time -v and prints what the benchmarks
record of it, as one tab-separated line:

    wall_s  user_s  sys_s  rss_kib

    measure.py OUT ERR -- COMMAND [ARGS...]

The command's stdout goes to OUT and its stderr to ERR. Peak RSS comes from
the /usr/bin/time -v report. Wall, user and system time are taken here, to
the microsecond (the report prints hundredths): wall around the process, and
user and system time from wait4(), which counts the command together with
the tiny /usr/bin/time that waits for it. Exits with the command's status.
"""

import os
import subprocess
import sys
import tempfile
import time


def main(argv):
    if len(argv) < 4 or argv[2] != "--":
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out_path, err_path, command = argv[0], argv[1], argv[3:]
    with tempfile.NamedTemporaryFile(prefix="orvane-time-", suffix=".txt", delete=False) as log:
        log_path = log.name
    try:
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            start = time.perf_counter()
            child = subprocess.Popen(["/usr/bin/time", "-v", "-o", log_path] + command,
                                     stdout=out, stderr=err)
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            child.returncode = os.waitstatus_to_exitcode(status)
        rss = ""
        with open(log_path) as f:
            for line in f:
                line = line.strip()
                if line.startswith("Maximum resident set size (kbytes):"):
                    rss = line.split(":", 1)[1].strip()
    finally:
        os.unlink(log_path)
    if child.returncode != 0:
        return child.returncode if child.returncode > 0 else 1
    print("%.6f\t%.6f\t%.6f\t%s" % (wall, usage.ru_utime, usage.ru_stime, rss))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
