"""Files written through `plughost config`, checked with Pillow.

    check_config_files.py write-blob KEPT
        writes the settings blob the keeping run starts from
    check_config_files.py check SCREENSHOT FRESH KEPT
        the screenshot is a PNG of a drawn dialog; FRESH holds the default
        settings; KEPT came back byte for byte, bytes after the NUL included
"""
import sys

from PIL import Image

KEPT_BLOB = b"-%03d\0" + bytes((0x41 + i % 26) for i in range(250))
DEFAULT_BLOB = b"_%04d" + bytes(251)


def check_screenshot(path):
    image = Image.open(path)
    assert image.format == "PNG", image.format
    width, height = image.size
    assert 150 <= width <= 600 and 150 <= height <= 600, image.size
    pixels = image.convert("RGB")
    colours = pixels.getcolors(width * height)
    assert len(colours) >= 8, f"only {len(colours)} colours: nothing drawn"
    dark = sum(n for n, (r, g, b) in colours if r + g + b < 150)
    assert 0.005 < dark / (width * height) < 0.3, f"{dark} dark pixels: no texts"

    # The caption bar differs from the dialog's face below it.
    def band(top, bottom):
        return pixels.crop((0, top, width, bottom)).getcolors(width * height)
    caption = max(band(2, height // 12))[1]
    face = max(band(height // 3, height // 2))[1]
    assert caption != face, "no caption bar"


def check_blob(path, expected):
    with open(path, "rb") as f:
        data = f.read()
    assert data == expected, f"{path}: {data!r}"


def main(args):
    if args[0] == "write-blob":
        with open(args[1], "wb") as f:
            f.write(KEPT_BLOB)
        return 0
    if args[0] == "check":
        screenshot, fresh, kept = args[1:4]
        check_screenshot(screenshot)
        check_blob(fresh, DEFAULT_BLOB)
        check_blob(kept, KEPT_BLOB)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
