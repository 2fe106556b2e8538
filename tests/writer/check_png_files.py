"""Decodes the PNG files of the writer_png tests with Pillow and pngcheck
and compares each with the host rows beside it, exactly.
    check_png_files.py OUTPUT_DIR    (the writer-files-png folder of the tests)"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_files  # noqa: E402


def check_folder(folder):
    pictures = 0
    for name in sorted(os.listdir(folder)):
        match = re.fullmatch(r"(.*?(\d+)x(\d+)(?:-\w+)?)_(\d{4})\.rows", name)
        if not match:
            continue
        width, height = int(match.group(2)), int(match.group(3))
        want = check_files.frame_of_rows(os.path.join(folder, name), width, height)
        path = os.path.join(folder, name[: -len(".rows")] + ".png")
        if not os.path.exists(path):
            check_files.fail(f"{path} is missing")
            continue
        got = check_files.decoded(path, (width, height))
        if want is not None and got is not None:
            check_files.compare(path, got, want, "exact")
        check_files.validate(path)
        pictures += 1
    if pictures == 0:
        check_files.fail(f"{folder}: no pictures")
    return pictures


def main():
    root = sys.argv[1]
    counts = {leaf: check_folder(os.path.join(root, leaf)) for leaf in ("writer", "choice", "kernels")}
    print(f"check_png_files: {counts}, {len(check_files.failures)} failure(s)")
    return 1 if check_files.failures else 0


if __name__ == "__main__":
    sys.exit(main())
