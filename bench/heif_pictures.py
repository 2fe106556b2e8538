#!/usr/bin/python3
"""The HEIF benchmark's pictures: a 12-megapixel crop of a real photo (the
lomiri-wallpapers-20.04 wallpaper the tests use, fetched with apt-get
download) as a HEIC of 512x512 tiles as phones write it, a plain HEIC, an
AVIF and a 10-bit AVIF, by Debian's heif-enc and avifenc.

    heif_pictures.py OUT_DIR
"""
import os
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "reader"))
import heif_fixtures  # noqa: E402
import heif_grid  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
photo = heif_fixtures.fetch_photo(os.path.join(out, "photo"))
with Image.open(photo) as im:
    im.load()
    picture = im.convert("RGB")
source = os.path.join(out, "photo_4096x3072.png")
picture.crop((900, 160, 4996, 3232)).save(source)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


heif_grid.write_grid(source, 8, 6, os.path.join(out, "photo_4096x3072_grid.heic"), out)
run("heif-enc", "-q", "80", source, "-o", os.path.join(out, "photo_4096x3072.heic"))
run("avifenc", "-s", "8", "-j", "all", source, os.path.join(out, "photo_4096x3072.avif"))
run("avifenc", "-s", "8", "-j", "all", "-d", "10", source, os.path.join(out, "photo_4096x3072_10bit.avif"))
