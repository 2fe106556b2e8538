#!/usr/bin/python3
"""Seeds for the colour_profile fuzz target, made from the real profiles
this machine's packages install: each profile for the pixels of its own
colour space, and JPEG, PNG and WebP files that Pillow writes around it
(BMP: ImageMagick).

    colour_seeds.py OUT_DIR [DECODE_DIR]

DECODE_DIR, when given, gets the same files for the decode-and-turn
target (first byte 9: the file's own orientation, colour converted).
"""
import io
import os
import subprocess
import sys

from PIL import Image

out = sys.argv[1]
decode_out = sys.argv[2] if len(sys.argv) > 2 else None
os.makedirs(out, exist_ok=True)
if decode_out:
    os.makedirs(decode_out, exist_ok=True)
ICC = "/usr/share/color/icc"
PROFILES = [
    (0, "rgb", ICC + "/compatibleWithAdobeRGB1998.icc"),
    (0, "rgb", "/usr/share/color/argyll/ref/DisplayP3.icm"),
    (0, "rgb", ICC + "/ghostscript/ps_rgb.icc"),
    (0, "rgb", ICC + "/colord/sRGB.icc"),
    (1, "grey", ICC + "/ghostscript/ps_gray.icc"),
    (1, "grey", ICC + "/Gray.icc"),
    (2, "cmyk", ICC + "/ghostscript/ps_cmyk.icc"),
]
for mode, kind, path in PROFILES:
    data = open(path, "rb").read()
    stem = os.path.join(out, os.path.splitext(os.path.basename(path))[0])
    with open(stem + ".icc-seed", "wb") as f:
        f.write(bytes([mode]) + data)
    if kind != "rgb":
        continue
    picture = Image.new("RGB", (2, 2), (200, 30, 90))
    for fmt, mode_byte in (("JPEG", 3), ("PNG", 4), ("WEBP", 5)):
        buffer = io.BytesIO()
        picture.save(buffer, fmt, icc_profile=data)
        with open(stem + "." + fmt.lower() + "-seed", "wb") as f:
            f.write(bytes([mode_byte]) + buffer.getvalue())
        if decode_out:
            name = os.path.join(decode_out, os.path.basename(stem) + "." + fmt.lower() + "-seed")
            with open(name, "wb") as f:
                f.write(bytes([9]) + buffer.getvalue())
    png = stem + ".png-seed"
    bmp = subprocess.run(["convert-im6.q16", "png:-", "bmp:-"], input=open(png, "rb").read()[1:],
                         stdout=subprocess.PIPE, check=True).stdout
    with open(stem + ".bmp-seed", "wb") as f:
        f.write(bytes([6]) + bmp)
