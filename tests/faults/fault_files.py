"""Files around the writer's fault tests.

    fault_files.py prepare ROOT
        Makes ROOT/real afresh with what needs Unix help:
        - ROOT/real/disk-full, a small file system of its own (a 1 MiB
          tmpfs), which the Wine test fills up to the frame it wants to
          fail (Wine cannot make a disk full itself, and the writer only
          ever writes into a file it has just made, so a link to /dev/full
          no longer stands in);
        - an existing frame file that is read-only in a way root cannot
          overcome either: mode 0444 (which Wine shows as the read-only
          attribute) and the immutable flag (which Wine's own attribute
          lacks: it does not stop root), listed in ROOT/real/prepared.txt.
    fault_files.py release ROOT
        Clears the immutable flag again and unmounts the small file system,
        so the folder can be removed.
    fault_files.py check CASES_ROOT...
        Each CASES_ROOT holds a cases.txt written by a Wine test, one line
        per export: "<folder> <ext> <width> <height> <frames>". The folder
        must hold the files of frames 0 .. frames-1 and nothing else but
        what prepare put there, unchanged; each frame must decode with
        Pillow to the test pattern of its frame: exactly for BMP and PNG,
        closely for JPEG.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "writer"))
import check_files  # noqa: E402

# The Wine test fills it page by page: every frame it writes there fits one.
DISK_FULL_FOLDER = "disk-full"
DISK_FULL_SIZE = "1m"
# (folder, extension, frame whose file name is blocked); the Wine test's
# table names the same folders.
READ_ONLY = [("read-only.png", ".png", 1)]
# The Wine test compares the read-only file against these bytes.
OLD_CONTENT = b"an earlier file, not ours to change\0"


def prepared(root):
    """(path, kind) of every name prepare made: "link" or "file"."""
    listing = os.path.join(root, "real", "prepared.txt")
    if not os.path.exists(listing):
        return []
    with open(listing, encoding="ascii") as f:
        return [(os.path.normpath(line.split()[0]), line.split()[1]) for line in f if line.strip()]


def mounts_under(folder):
    """Mount points inside folder, deepest first."""
    folder = os.path.realpath(folder) + os.sep
    with open("/proc/self/mounts", encoding="utf-8") as f:
        points = [line.split()[1].replace("\\040", " ") for line in f]
    return sorted((p for p in points if p.startswith(folder)), key=len, reverse=True)


def release(root):
    for path, kind in prepared(root):
        if kind == "file" and os.path.exists(path):
            subprocess.run(["chattr", "-i", path], check=False)
    real = os.path.join(root, "real")
    if os.path.isdir(real):
        for point in mounts_under(real):
            subprocess.run(["umount", point], check=True)
    return 0


def prepare(root):
    release(root)
    real = os.path.join(root, "real")
    shutil.rmtree(real, ignore_errors=True)
    made = []
    disk_full = os.path.join(real, DISK_FULL_FOLDER)
    os.makedirs(disk_full)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK_FULL_SIZE}", "tmpfs", disk_full], check=True)
    for folder, ext, frame in READ_ONLY:
        os.makedirs(os.path.join(real, folder))
        path = os.path.join(real, folder, f"clip_{frame:04d}{ext}")
        with open(path, "wb") as f:
            f.write(OLD_CONTENT)
        os.chmod(path, 0o444)
        made.append((path, "file"))
    with open(os.path.join(real, "prepared.txt"), "w", encoding="ascii") as f:
        for path, kind in made:
            f.write(f"{path} {kind}\n")
    for path, kind in made:
        if kind == "file":
            subprocess.run(["chattr", "+i", path], check=True)
    return 0


def unchanged(path, kind):
    with open(path, "rb") as f:
        return not os.path.islink(path) and f.read() == OLD_CONTENT


def check(roots):
    checked = 0
    kept = {}
    for croot in roots:
        kept.update(prepared(os.path.dirname(croot.rstrip("/"))))
    for root in roots:
        listing = os.path.join(root, "cases.txt")
        if not os.path.exists(listing):
            check_files.fail(f"{listing} is missing: the Wine test did not finish")
            continue
        with open(listing, encoding="ascii") as f:
            lines = [line.split() for line in f if line.strip()]
        if not lines:
            check_files.fail(f"{listing} lists no export")
        for folder, ext, width, height, frames in lines:
            width, height, frames = int(width), int(height), int(frames)
            ext = "" if ext == "-" else ext
            path = os.path.join(root, folder)
            want = [f"clip_{i:04d}{ext}" for i in range(frames)]
            have = []
            for name in sorted(os.listdir(path)):
                file = os.path.normpath(os.path.join(path, name))
                if os.path.isdir(file) and not os.path.islink(file):
                    continue
                if file in kept:
                    if not unchanged(file, kept[file]):
                        check_files.fail(f"{file}: what was prepared here has changed")
                    continue
                have.append(name)
            if have != want:
                check_files.fail(f"{path}: holds {have}, want {want}")
            for frame, name in enumerate(want):
                file = os.path.join(path, name)
                if os.path.isfile(file):
                    check_files.check_picture(file, width, height, frame)
                    checked += 1
    print(f"fault_files: {checked} file(s) decoded, {len(check_files.failures)} failure(s)")
    return 1 if check_files.failures else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "prepare":
        return prepare(sys.argv[2])
    if len(sys.argv) >= 3 and sys.argv[1] == "release":
        return release(sys.argv[2])
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        return check(sys.argv[2:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
