"""Decodes what the writer's Wine tests wrote, with Pillow, and compares it
against the test pattern: exact pixels for BMP and PNG, close for JPEG,
and the data kind each extension must give.
    check_files.py OUTPUT_DIR    (the writer-files folder of the tests)"""
import os
import re
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pattern  # noqa: E402

SIZES = [(1, 7), (5, 3), (641, 37), (64, 48)]
FRAMES = 3
# A JPEG of the pattern stays this close to it: mean absolute error of the
# luma, and of each colour channel (the tiny pictures lose most to the
# encoder's colour subsampling).
JPEG_LUMA_ERROR = 10.0
JPEG_CHANNEL_ERROR = 25.0

# The rows of WriterFiles.ExtensionChoosesTheDataKind, in its order.
KINDS = [
    (".bmp", "BMP"), (".BMP", "BMP"), (".png", "PNG"), (".PNG", "PNG"),
    (".jpg", "JPEG"), (".JPG", "JPEG"), (".jpeg", "JPEG"), (".JPEG", "JPEG"),
    (".tif", "JPEG"), (".tiff", "JPEG"), (".TIF", "JPEG"),
    (".gif", "BMP"), (".jpe", "BMP"), (".jfif", "BMP"), (".tga", "BMP"),
    (".jpg2", "BMP"), (".pn", "BMP"), ("", "BMP"),
]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def check_picture(path, width, height, frame, exact):
    with Image.open(path) as im:
        if im.size != (width, height):
            fail(f"{path}: size {im.size}, want {(width, height)}")
            return
        got = list(im.convert("RGB").getdata())
    want = pattern.picture(frame, width, height)
    if exact:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                fail(f"{path}: pixel {(i % width, i // width)} is {g}, want {w}")
                return
        # A picture upside down or shifted by a row cannot match: the
        # frame counter band is on top and the ramps run down.
        return
    def luma(p):
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]
    luma_error = sum(abs(luma(g) - luma(w)) for g, w in zip(got, want)) / len(want)
    channel_error = sum(abs(a - b) for g, w in zip(got, want) for a, b in zip(g, w)) / (3 * len(want))
    if luma_error > JPEG_LUMA_ERROR or channel_error > JPEG_CHANNEL_ERROR:
        fail(f"{path}: mean error luma {luma_error:.2f}, channel {channel_error:.2f}")
    # Upright: the top and bottom rows must be nearer their own reference
    # than each other's.
    def distance(a, b):
        return sum(abs(x - y) for p, q in zip(a, b) for x, y in zip(p, q))
    top, bottom = got[:width], got[-width:]
    if height > 1 and distance(top, want[:width]) > distance(top, want[-width:]):
        fail(f"{path}: picture is upside down")
    # Frames differ too little for the error alone: read the counter band.
    band, cell = height // 12, width // pattern.COUNTER_BITS
    if band >= 2 and cell >= 3:
        y = band // 2
        bits = [luma(got[y * width + c * cell + cell // 2]) > 128 for c in range(pattern.COUNTER_BITS)]
        counter = sum(1 << (pattern.COUNTER_BITS - 1 - c) for c, bit in enumerate(bits) if bit)
        if counter != frame:
            fail(f"{path}: counter reads {counter}, want frame {frame}")


def main():
    root = sys.argv[1]
    pixels = os.path.join(root, "pixels")
    for width, height in SIZES:
        for ext, exact in ((".bmp", True), (".png", True), (".jpg", False)):
            for frame in range(FRAMES):
                path = os.path.join(pixels, f"w{width}x{height}_{frame:04d}{ext}")
                if not os.path.exists(path):
                    fail(f"{path} is missing")
                    continue
                check_picture(path, width, height, frame, exact)

    kinds = os.path.join(root, "kinds")
    for row, (ext, kind) in enumerate(KINDS):
        base = f"row{row}"
        for frame in range(2):
            path = os.path.join(kinds, f"{base}_{frame:04d}{ext}")
            if not os.path.exists(path):
                fail(f"{path} is missing")
                continue
            with Image.open(path) as im:
                if im.format != kind:
                    fail(f"{path}: Pillow reads {im.format}, want {kind}")
                im.load()
                if im.size != (4, 3):
                    fail(f"{path}: size {im.size}")
            if kind != "JPEG":
                check_picture(path, 4, 3, frame, exact=True)

    print(f"check_files: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
