"""A host that dies while it exports: plughost exports a multi-frame 1080p
sequence through the shipped writer over the files of an earlier export
(of another size) and is killed outright at points spread over the whole
run. Afterwards every file under a frame name must decode completely, as
either the earlier export's picture or the new one: never cut off.
Temporary files (~Vantrel-PROCESS-N.tmp) may stay behind; they are counted.
    kill_export.py WINE_RUN PLUGHOST_EXE VANTREL_AUO WORK_DIR"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from PIL import Image

FRAMES = 16
OLD_SIZE = (64, 36)
NEW_SIZE = (1920, 1080)
KILLS = 12      # per format, spread over one whole export's time
FORMATS = [".png", ".jpg", ".bmp"]
# What a killed export may leave beside its frames.
TEMPORARY_NAME = re.compile(r"~Vantrel-[0-9A-F]{8}-[0-9]+\.tmp")

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def export(run, plughost, module, output, size, wait=True, frames=FRAMES):
    command = [run, plughost, "export", module, output, "--frames", str(frames),
               "--size", f"{size[0]}x{size[1]}"]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    if wait:
        process.wait()
    return process


def check_folder(folder, ext):
    """The number of temporary files left, and whether the folder holds
    frames of both sizes (the kill landed between two frames)."""
    names = sorted(os.listdir(folder))
    frames = [f"clip_{i:04d}{ext}" for i in range(FRAMES)]
    sizes = set()
    for name in frames:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            fail(f"{path}: gone")
            continue
        try:
            with Image.open(path) as im:
                im.load()   # the whole file: a cut-off one raises here
                if im.size not in (OLD_SIZE, NEW_SIZE):
                    fail(f"{path}: size {im.size}")
                sizes.add(im.size)
        except Exception as error:  # noqa: BLE001 - any decoder complaint is a failure
            fail(f"{path}: {error}")
    temporary = [n for n in names if n not in frames]
    for name in temporary:
        if not TEMPORARY_NAME.fullmatch(name):
            fail(f"{folder}: {name} is neither a frame nor a temporary file")
    return len(temporary), len(sizes) == 2


def main():
    run, plughost, module, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    killed_mid_run = 0
    mixed = 0
    left_over = 0
    for ext in FORMATS:
        folder = os.path.join(work, ext[1:])
        os.makedirs(folder)
        output = "Z:" + os.path.join(folder, "clip" + ext)
        # How long the program takes to start, and one whole export of the
        # new size, here and now.
        start = time.monotonic()
        export(run, plughost, module, output, NEW_SIZE, frames=0)
        startup = time.monotonic() - start
        start = time.monotonic()
        export(run, plughost, module, output, NEW_SIZE)
        whole = time.monotonic() - start
        for k in range(KILLS):
            export(run, plughost, module, output, OLD_SIZE)
            check_folder(folder, ext)
            process = export(run, plughost, module, output, NEW_SIZE, wait=False)
            time.sleep(startup + (whole - startup) * (k + 0.5) / KILLS)
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                killed_mid_run += 1
            process.wait()
            left, both = check_folder(folder, ext)
            left_over += left
            mixed += both
        print(f"kill_export {ext}: start-up {startup:.2f} s, one export {whole:.2f} s, "
              f"{KILLS} kills spread over its frames")
    # Most kills must land while the export runs, or this tests nothing.
    if killed_mid_run < len(FORMATS) * KILLS // 2 or mixed < len(FORMATS) * KILLS // 3:
        fail(f"only {killed_mid_run} of {len(FORMATS) * KILLS} kills landed before the export ended, "
             f"{mixed} between its frames")
    print(f"kill_export: {killed_mid_run} exports killed mid-run, {mixed} of them between frames, "
          f"{left_over} temporary file(s) left, {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
