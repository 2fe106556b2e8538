#!/usr/bin/python3
"""Writes frames of a real photo as 24-bit BMPs (whose pixel data are the
host's format-0 rows): the photo scaled to each width and cut to 16:9 about
its middle, real_WIDTHxHEIGHT.bmp. The photo comes from a Debian package
fetched at run time (the Makefile's bench target), never from the repository.
    real_frames.py PHOTO.jpg OUT_DIR"""
import os
import sys

from PIL import Image

SIZES = ((1920, 1080), (3840, 2160))


def main():
    photo, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with Image.open(photo) as im:
        im = im.convert("RGB")
        for width, height in SIZES:
            scaled = im.resize((width, max(height, round(im.height * width / im.width))), Image.Resampling.LANCZOS)
            top = (scaled.height - height) // 2
            scaled.crop((0, top, width, top + height)).save(os.path.join(out, f"real_{width}x{height}.bmp"), "BMP")
    return 0


if __name__ == "__main__":
    sys.exit(main())
