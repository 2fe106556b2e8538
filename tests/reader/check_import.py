#!/usr/bin/python3
"""Checks the BMP that `plughost import --bmp` wrote against the source
image, both read by Pillow: same size, same pixels.

    check_import.py OUT.bmp SOURCE
"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as written, Image.open(sys.argv[2]) as source:
    got, want = written.convert("RGB"), source.convert("RGB")
    if got.size != want.size:
        sys.exit("size %s, expected %s" % (got.size, want.size))
    if got.tobytes() != want.tobytes():
        sys.exit("pixels differ from %s" % sys.argv[2])
print("%s matches %s" % (sys.argv[1], sys.argv[2]))
