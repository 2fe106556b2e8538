#!/usr/bin/python3
"""Seeds for the HEIF decoder's fuzz target, written when the fuzz build is
configured: tiny HEIC and AVIF files of each kind the decoder reads, made
by Debian's heif-enc and avifenc (the first byte of each seed is the
target's own: 0, no turn, colour converted).

    heif_seeds.py OUT_DIR
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
with tempfile.TemporaryDirectory() as work:
    rgb = Image.new("RGB", (24, 16))
    rgb.putdata([(x * 10, y * 15, (x * y) % 256) for y in range(16) for x in range(24)])
    rgba = rgb.convert("RGBA")
    rgba.putalpha(Image.frombytes("L", rgb.size, bytes((x * 11) % 256 for y in range(16) for x in range(24))))
    rgb.save(os.path.join(work, "rgb.png"))
    rgba.save(os.path.join(work, "rgba.png"))
    made = [
        ("plain.heic", ["heif-enc", "-q", "50", "rgb.png", "-o", "{dst}"]),
        ("alpha.heic", ["heif-enc", "-q", "50", "rgba.png", "-o", "{dst}"]),
        ("plain.avif", ["avifenc", "-s", "10", "rgb.png", "{dst}"]),
        ("deep.avif", ["avifenc", "-s", "10", "-d", "10", "--irot", "1", "rgba.png", "{dst}"]),
        ("pq.avif", ["avifenc", "-s", "10", "--cicp", "9/16/9", "rgb.png", "{dst}"]),
    ]
    for name, command in made:
        dst = os.path.join(work, name)
        subprocess.run([a.format(dst=dst) for a in command], cwd=work, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(dst, "rb") as f, open(os.path.join(out, name), "wb") as seed:
            seed.write(b"\x00" + f.read())
