#!/usr/bin/python3
"""Debian's native heif-convert on the HEIF benchmark's pictures, held to
one processor (taskset -c 0) so that its decoder threads cannot run side by
side: the median of N runs, each decoding to a Y4M file (no RGB conversion
and no PNG compression in the way, so its figure is the decode itself).

    heif_native.py REPS FILE...
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

reps = int(sys.argv[1])
print("%-60s %14s" % ("native heif-convert, one processor", "median ms"))
with tempfile.TemporaryDirectory() as work:
    for path in sys.argv[2:]:
        times = []
        for _ in range(reps):
            start = time.perf_counter()
            subprocess.run(["taskset", "-c", "0", "heif-convert", path, os.path.join(work, "out.y4m")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append((time.perf_counter() - start) * 1000)
        print("%-60s %14.1f" % (os.path.basename(path), statistics.median(times)))
