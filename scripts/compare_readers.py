#!/usr/bin/python3
"""Opens every file of the given folders through two builds of the input
plug-in, as plughost import does, and compares the delivered pixels byte
for byte: for a change that must not alter what the reader delivers.

compare_readers.py WINE_RUN PLUGHOST A.aui B.aui DIR...

WINE_RUN is a build's wine-run.sh (its Wine prefix), PLUGHOST its
plughost.exe. Prints each file whose outcome or pixels differ, then the
counts; exits 1 when any differ."""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SKIPPED = (".ppm", ".rgb", ".txt")  # the fixtures' references


def delivered(wine_run, plughost, module, image, work):
    fd, bmp = tempfile.mkstemp(suffix=".bmp", dir=work)
    os.close(fd)
    result = subprocess.run([wine_run, plughost, "import", "Z:" + module, "Z:" + image, "--bmp", "Z:" + bmp],
                            capture_output=True)
    with open(bmp, "rb") as f:
        pixels = f.read() if result.returncode == 0 else None
    os.remove(bmp)
    return result.returncode, pixels


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    wine_run, plughost, a, b = (os.path.abspath(p) for p in sys.argv[1:5])
    files = [os.path.abspath(os.path.join(d, f)) for d in sys.argv[5:] for f in sorted(os.listdir(d))
             if os.path.isfile(os.path.join(d, f)) and not f.endswith(SKIPPED)]
    with tempfile.TemporaryDirectory() as work:
        def compare(image):
            first = delivered(wine_run, plughost, a, image, work)
            second = delivered(wine_run, plughost, b, image, work)
            if first[0] != second[0]:
                return "outcome %d against %d" % (first[0], second[0])
            if first[0] != 0:
                return "refused by both"
            return "identical" if first[1] == second[1] else "pixels differ"
        with ThreadPoolExecutor(6) as pool:
            verdicts = list(pool.map(compare, files))
    counts = {}
    for image, verdict in zip(files, verdicts):
        counts[verdict] = counts.get(verdict, 0) + 1
        if verdict not in ("identical", "refused by both"):
            print("%s: %s" % (image, verdict))
    print("%d files: %s" % (len(files), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    return 1 if set(counts) - {"identical", "refused by both"} else 0


if __name__ == "__main__":
    sys.exit(main())
