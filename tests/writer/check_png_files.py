"""Decodes the PNG files of the writer_png tests with Pillow and pngcheck
and compares each with the host rows beside it, exactly.
    check_png_files.py OUTPUT_DIR    (the writer-files-png folder of the tests)"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_files  # noqa: E402
from PIL import Image  # noqa: E402

# The largest frame the writer takes is 16384 x 8192, over Pillow's guard.
Image.MAX_IMAGE_PIXELS = None

# check_files' rows names, the way a file was made ("-own") after the size.
ROWS_NAME = r"(.*?(\d+)x(\d+)(?:-\w+)?)_(\d{4})\.rows"


def main():
    root = sys.argv[1]
    counts = {leaf: check_files.check_pixels(os.path.join(root, leaf), [".png"], ROWS_NAME)
              for leaf in ("writer", "choice", "kernels", "large", "plain-module")}
    print(f"check_png_files: {counts}, {len(check_files.failures)} failure(s)")
    return 1 if check_files.failures else 0


if __name__ == "__main__":
    sys.exit(main())
