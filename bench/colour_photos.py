#!/usr/bin/python3
"""Writes the colour benchmark's photos: one 4000x3000 photo-like picture
(photo_frame.py) as a JPEG (quality 90, 4:2:0) without a profile, with
colord's sRGB, with Display P3 (argyll-ref), with Adobe RGB (colord-data),
and as Adobe CMYK with Ghostscript's SWOP profile.
    colour_photos.py OUT_DIR"""
import os
import sys

from photo_frame import photo

ICC = "/usr/share/color/icc"
PROFILES = {
    "srgb": ICC + "/colord/sRGB.icc",
    "p3": "/usr/share/color/argyll/ref/DisplayP3.icm",
    "adobe": ICC + "/colord/AdobeRGB1998.icc",
}

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
picture = photo(4000, 3000)
picture.save(os.path.join(out, "photo_none.jpg"), quality=90)
for key, profile in PROFILES.items():
    picture.save(os.path.join(out, "photo_%s.jpg" % key), quality=90, icc_profile=open(profile, "rb").read())
picture.convert("CMYK").save(os.path.join(out, "photo_cmyk.jpg"), quality=90,
                             icc_profile=open(ICC + "/ghostscript/default_cmyk.icc", "rb").read())
