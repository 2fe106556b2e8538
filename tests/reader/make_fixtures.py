#!/usr/bin/python3
"""Writes the reader's test images with Pillow, an encoder independent of
the GDI+ decoder under test, and beside each lossless picture its pixels
as Pillow reads them back (raw RGB, top row first) for exact comparison.

    make_fixtures.py OUT_DIR
"""
import os
import random
import shutil
import sys

from PIL import Image, ImageOps

import colour_fixtures
import decoder_fixtures

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


def web_palette():
    """216 colours: a picture drawn from them survives GIF unchanged."""
    palette = []
    for i in range(216):
        palette += [(i // 36) * 51, (i // 6 % 6) * 51, (i % 6) * 51]
    return palette + [0] * (768 - len(palette))


def pattern(width, height):
    """No two neighbouring rows or columns alike, so flips and shears show."""
    im = Image.new("P", (width, height))
    im.putpalette(web_palette())
    im.putdata([(x * 7 + y * 13 + x * y) % 216 for y in range(height) for x in range(width)])
    return im


def smooth(width, height):
    """JPEG keeps gentle gradients close to what any decoder gives back."""
    im = Image.new("RGB", (width, height))
    im.putdata([(x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), 96)
                for y in range(height) for x in range(width)])
    return im


def write_reference(name):
    with Image.open(path(name)) as im:
        data = im.convert("RGB").tobytes()
    with open(path(name + ".rgb"), "wb") as f:
        f.write(data)


for width, height in [(1, 1), (3, 2), (641, 7)]:
    picture = pattern(width, height)
    stem = "ref_%dx%d" % (width, height)
    picture.save(path(stem + ".gif"))
    rgb = picture.convert("RGB")
    rgb.save(path(stem + ".png"))
    rgb.save(path(stem + ".bmp"))
    rgb.save(path(stem + ".tif"))
    smooth(width, height).save(path(stem + ".jpg"), quality=95, subsampling=0)
    for ext in (".gif", ".png", ".bmp", ".tif", ".jpg"):
        write_reference(stem + ext)

pattern(640, 480).convert("RGB").save(path("vga.png"))

# A 32-bit BMP: its fourth bytes (zero here) are not alpha.
bmp32 = pattern(641, 7).convert("RGBA")
bmp32.putalpha(0)
bmp32.save(path("bmp32_641x7.bmp"))
write_reference("bmp32_641x7.bmp")

# Only the first frame or page counts: each differs in colour and size.
frames = [Image.new("RGB", (5, 4), c) for c in [(0, 255, 0), (0, 0, 255), (255, 0, 0)]]
frames[0].save(path("animated.gif"), save_all=True, append_images=frames[1:], duration=100, loop=0)
pages = [Image.new("RGB", (4, 3), (255, 0, 0)), Image.new("RGB", (2, 2), (0, 0, 255))]
pages[0].save(path("pages.tif"), save_all=True, append_images=pages[1:])

# Opaque, fully transparent and partly transparent pixels.
alpha = Image.new("RGBA", (4, 1))
alpha.putdata([(10, 20, 30, 255), (200, 100, 50, 0), (255, 0, 0, 128), (0, 0, 255, 64)])
alpha.save(path("alpha.png"))

# Quadrants red, green / blue, white as stored, so each of the eight turns
# looks different; the tag says how to show them. Beside each file, as a
# binary PPM, the picture as Pillow's own EXIF transpose shows it: what the
# reader must deliver. 4:4:4 keeps two decoders close at the quadrant edges.
quadrants = Image.new("RGB", (64, 32))
for box, colour in [((0, 0, 32, 16), (255, 0, 0)), ((32, 0, 64, 16), (0, 255, 0)),
                    ((0, 16, 32, 32), (0, 0, 255)), ((32, 16, 64, 32), (255, 255, 255))]:
    quadrants.paste(colour, box)
quadrants.save(path("orient_none.jpg"), quality=95, subsampling=0)
for value in range(0, 10):  # 0 and 9 are out of range
    exif = Image.Exif()
    exif[0x0112] = value
    quadrants.save(path("orient_%d.jpg" % value), quality=95, subsampling=0, exif=exif.tobytes())
for name in ["orient_none.jpg"] + ["orient_%d.jpg" % v for v in range(0, 10)]:
    with Image.open(path(name)) as im:
        ImageOps.exif_transpose(im).convert("RGB").save(path(name + ".upright.ppm"))
# A camera's stray byte before the EXIF segment: libjpeg skips it with a
# warning, and the picture turns as the same file without it.
with open(path("orient_6.jpg"), "rb") as f:
    data = f.read()
app1 = data.index(b"\xff\xe1")
with open(path("orient_6_stray.jpg"), "wb") as f:
    f.write(data[:app1] + b"\x00" + data[app1:])
shutil.copyfile(path("orient_6.jpg.upright.ppm"), path("orient_6_stray.jpg.upright.ppm"))

# Too many pixels for a 32-bit byte count, yet tiny files.
Image.new("1", (8192, 8192), 1).save(path("huge_8192x8192.png"))
Image.new("1", (16384, 4096), 1).save(path("huge_16384x4096.png"))

# A PNG under a name the filter does not list still opens, and one whose
# name needs the host users' code page (932).
pattern(3, 2).convert("RGB").save(path("png_named.dat"), format="PNG")
pattern(3, 2).convert("RGB").save(path("\u65e5\u672c.png"))

# Files no decoder reads.
open(path("bad_empty.png"), "wb").close()
with open(path("ref_641x7.png"), "rb") as f:
    whole = f.read()
with open(path("bad_truncated.png"), "wb") as f:
    f.write(whole[: len(whole) // 2])
with open(path("bad_header_only.png"), "wb") as f:
    f.write(whole[:33])
random.seed(3)
with open(path("bad_garbage.png"), "wb") as f:
    f.write(bytes(random.randrange(256) for _ in range(4096)))
os.makedirs(path("bad_directory.png"), exist_ok=True)
# Pixels said to start far past the end: the decoder seeks there and reads.
with open(path("ref_641x7.bmp"), "rb") as f:
    bmp = bytearray(f.read())
bmp[10:14] = (0x7FFF0000).to_bytes(4, "little")
with open(path("bad_far_offset.bmp"), "wb") as f:
    f.write(bmp)

# The reader's own decoders, every kind of file they read.
decoder_fixtures.main(out)

# Pictures whose pixels take about a quarter of the view budget (3500 x
# 3500 x 4 bytes, 46.7 MiB) and more than all of it (7200 x 7200, 198 MiB):
# 1-bit stripes, tiny files.
from PIL import ImageDraw
for side, name in [(3500, "views_3500.png"), (7200, "over_budget_7200.png")]:
    stripes = Image.new("1", (side, side), 1)
    draw = ImageDraw.Draw(stripes)
    for i in range(0, side, 7):
        draw.line([(i, 0), (side - 1, side - 1 - i)], fill=0)
    stripes.save(path(name))
# Four of these fill the view budget exactly: 4096 x 3072 x 4 is 48 MiB.
Image.new("1", (4096, 3072), 1).save(path("views_4096x3072.png"))

# A phone photo's size for the scale test: 4000 x 3000, 45.8 MiB of pixels.
phone = Image.merge("RGB", [Image.radial_gradient("L").resize((4000, 3000)),
                            Image.linear_gradient("L").resize((4000, 3000)),
                            Image.effect_noise((4000, 3000), 40)])
phone.save(path("phone_4000x3000.jpg"), quality=90)

colour_fixtures.main(out)
