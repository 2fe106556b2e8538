#!/usr/bin/python3
"""Writes the colour tests' fixtures with Pillow, whose ImageCms is an
independent user of Little CMS: for each real profile installed on this
machine (colord-data, icc-profiles-free, libgs-common, argyll-ref) a set of
pixels, the same pixels as ImageCms converts them to sRGB with the intent
and flags the reader must use, and files that embed the profile as Pillow
writes them (JPEG, PNG, WebP).

    make_colour_fixtures.py OUT_DIR

OUT_DIR/colour.manifest lists one case a line:
    NAME KIND INTENT FLAGS
KIND is rgb, grey or cmyk; NAME.icc is the profile, NAME.in the pixels
(Pillow's raw RGBA, L or CMYK bytes), NAME.srgb ImageCms's RGBA result;
NAME.jpg, NAME.png and NAME.webp carry NAME.icc, and for RGB profiles
NAME.bmp too (a BITMAPV5HEADER with the profile embedded, by ImageMagick).
"""
import os
import random
import shutil
import struct
import subprocess
import sys

from PIL import Image, ImageCms

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

ICC = "/usr/share/color/icc"
CASES = [
    ("adobe_v4", "rgb", ICC + "/colord/AdobeRGB1998.icc"),
    ("adobe_v2", "rgb", ICC + "/compatibleWithAdobeRGB1998.icc"),
    ("display_p3", "rgb", "/usr/share/color/argyll/ref/DisplayP3.icm"),
    ("prophoto", "rgb", ICC + "/colord/ProPhotoRGB.icc"),
    ("grey", "grey", ICC + "/Gray.icc"),
    ("grey_v4", "grey", ICC + "/ghostscript/ps_gray.icc"),
    ("cmyk_swop", "cmyk", ICC + "/ghostscript/default_cmyk.icc"),
    ("cmyk_v4", "cmyk", ICC + "/ghostscript/ps_cmyk.icc"),
]

BPC = ImageCms.FLAGS["BLACKPOINTCOMPENSATION"]


def tags(data):
    """The tag signatures of a profile, read from its own tag table."""
    count = struct.unpack(">I", data[128:132])[0]
    return {data[132 + 12 * i:136 + 12 * i] for i in range(count)}


def rendering(data):
    """Perceptual where the profile has a perceptual table, else relative
    colorimetric with black point compensation."""
    if b"A2B0" in tags(data):
        return 0, 0
    return 1, BPC


def pixels(kind, rng):
    """Grid, ramp and scattered values, as one row of an image."""
    if kind == "rgb":
        steps = [round(i * 255 / 16) for i in range(17)]
        values = [(r, g, b, rng.randrange(256)) for r in steps for g in steps for b in steps]
        values += [(v, v, v, rng.randrange(256)) for v in range(256)]
        values += [tuple(rng.randrange(256) for _ in range(4)) for _ in range(4000)]
        mode = "RGBA"
    elif kind == "grey":
        values = list(range(256)) * 2
        mode = "L"
    else:
        steps = [0, 32, 64, 128, 192, 255]
        values = [(c, m, y, k) for c in steps for m in steps for y in steps for k in steps]
        values += [tuple(rng.randrange(256) for _ in range(4)) for _ in range(2000)]
        mode = "CMYK"
    im = Image.new(mode, (len(values), 1))
    im.putdata(values)
    return im


srgb = ImageCms.createProfile("sRGB")
rng = random.Random(15)
with open(os.path.join(out, "colour.manifest"), "w") as manifest:
    for name, kind, source in CASES:
        stem = os.path.join(out, name)
        shutil.copyfile(source, stem + ".icc")
        data = open(source, "rb").read()
        intent, flags = rendering(data)
        im = pixels(kind, rng)
        with open(stem + ".in", "wb") as f:
            f.write(im.tobytes())
        profile = ImageCms.ImageCmsProfile(source)
        out_mode = "RGBA" if kind == "rgb" else "RGB"
        transform = ImageCms.buildTransform(profile, srgb, im.mode, out_mode, renderingIntent=intent, flags=flags)
        converted = ImageCms.applyTransform(im, transform).convert("RGBA")
        with open(stem + ".srgb", "wb") as f:
            f.write(converted.tobytes())
        manifest.write("%s %s %d %d\n" % (name, kind, intent, flags))

        # The profile embedded by Pillow's own writers; a JPEG splits a
        # large profile over several APP2 segments.
        picture = im.convert("CMYK" if kind == "cmyk" else "L" if kind == "grey" else "RGB")
        picture = picture.resize((16, 8))
        picture.save(stem + ".jpg", icc_profile=data, quality=90)
        if kind != "cmyk":
            picture.save(stem + ".png", icc_profile=data)
            picture.convert("RGB").save(stem + ".webp", icc_profile=data, lossless=True)
        if kind == "rgb":
            subprocess.run(["convert-im6.q16", stem + ".png", "BMP:" + stem + ".bmp"], check=True)
