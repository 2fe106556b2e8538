"""Two exports into one folder at the same time: two plughost processes
under Wine export 1,000 small frames each through the shipped writer, to
names that differ only in their first character (1.bmp, 2.bmp), round after
round over the last round's files, each round at a picture size of its own.
Both must report success every time, and afterwards every frame name must
hold its frame of that round, whole (decoded by Pillow against the test
pattern), with no other file in the folder.
    concurrent_exports.py WINE_RUN PLUGHOST_EXE VANTREL_AUO WORK_DIR"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "writer"))
import check_files  # noqa: E402

FRAMES = 1000
ROUNDS = 3
BASES = ["1", "2"]


def main():
    run, plughost, module, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for round_index in range(ROUNDS):
        size = (16 + round_index, 9)
        start = time.monotonic()
        processes = [
            subprocess.Popen([run, plughost, "export", module, "Z:" + os.path.join(work, base + ".bmp"),
                              "--frames", str(FRAMES), "--size", f"{size[0]}x{size[1]}"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for base in BASES]
        codes = [p.wait() for p in processes]
        took = time.monotonic() - start
        for base, code in zip(BASES, codes):
            if code != 0:
                check_files.fail(f"round {round_index}: the export of {base}.bmp exited {code}")
        want = sorted(f"{base}_{i:04d}.bmp" for base in BASES for i in range(FRAMES))
        have = sorted(os.listdir(work))
        if have != want:
            extra = sorted(set(have) - set(want))[:5]
            missing = sorted(set(want) - set(have))[:5]
            check_files.fail(f"round {round_index}: extra {extra}, missing {missing}")
        for base in BASES:
            for i in range(FRAMES):
                path = os.path.join(work, f"{base}_{i:04d}.bmp")
                if os.path.isfile(path):
                    check_files.check_picture(path, size[0], size[1], i)
        print(f"concurrent_exports round {round_index}: two exports of {FRAMES} frames in {took:.1f} s")
    print(f"concurrent_exports: {len(check_files.failures)} failure(s)")
    return 1 if check_files.failures else 0


if __name__ == "__main__":
    sys.exit(main())
