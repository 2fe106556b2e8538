#!/usr/bin/python3
"""Writes a deterministic set of damaged image files for the reader.

Valid PNG, JPEG, WebP, GIF, TIFF, BMP and ICO files are made with Pillow (and a
32-bit BMP with an alpha mask and an RLE8 BMP by hand), HEIC and AVIF files
with heif-enc and avifenc, then damaged by bit flips,
truncations and targeted header, chunk and marker damage.
    make_corrupt.py OUT_DIR [COUNT_PER_FORMAT]
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image


def base_images():
    img = Image.new("RGB", (23, 17))
    img.putdata([((x * 11) % 256, (y * 15) % 256, (x * y) % 256)
                 for y in range(17) for x in range(23)])
    rgba = img.convert("RGBA")
    rgba.putpixel((0, 0), (10, 20, 30, 0))
    out = {}
    for name, image, fmt, kwargs in [
        ("png", img, "PNG", {}),
        ("rgba.png", rgba, "PNG", {}),
        ("jpg", img, "JPEG", {"quality": 80}),
        ("progressive.jpg", img, "JPEG", {"progressive": True}),
        ("gif", img.convert("P"), "GIF", {}),
        ("tif", img, "TIFF", {}),
        ("lzw.tif", img, "TIFF", {"compression": "tiff_lzw"}),
        ("bmp", img, "BMP", {}),
        ("cmyk.jpg", img.convert("CMYK"), "JPEG", {}),
        ("webp", img, "WEBP", {"quality": 80}),
        ("lossless.webp", img, "WEBP", {"lossless": True}),
        ("alpha.webp", rgba, "WEBP", {"quality": 80}),
        ("interlaced.gif", img.convert("P"), "GIF", {"interlace": True}),
        ("deflate.tif", img, "TIFF", {"compression": "tiff_adobe_deflate"}),
        ("jpeg.tif", img, "TIFF", {"compression": "jpeg"}),
        ("rgba.tif", rgba, "TIFF", {}),
        ("1bit.bmp", img.convert("1"), "BMP", {}),
        ("ico", rgba, "ICO", {"sizes": [(16, 16), (32, 32)]}),
        ("bmp.ico", rgba, "ICO", {"sizes": [(16, 16), (32, 32)], "bitmap_format": "bmp"}),
    ]:
        buf = io.BytesIO()
        image.save(buf, fmt, **kwargs)
        out[name] = buf.getvalue()
    frames = [img, img.transpose(Image.Transpose.FLIP_LEFT_RIGHT), img.convert("L").convert("RGB")]
    buf = io.BytesIO()
    frames[0].save(buf, "WEBP", save_all=True, append_images=frames[1:], duration=50, lossless=True)
    out["anim.webp"] = buf.getvalue()
    out["alpha.bmp"] = alpha_bmp(rgba)
    out["rle8.bmp"] = rle8_bmp(img.convert("P"))
    out.update(heif_images(img, rgba))
    return out


def heif_images(img, rgba):
    """HEIC and AVIF by Debian's heif-enc and avifenc (libheif-examples,
    libavif-bin)."""
    out = {}
    with tempfile.TemporaryDirectory() as work:
        for name, image, command in [
            ("heic", img, ["heif-enc", "-q", "80", "{src}", "-o", "{dst}"]),
            ("alpha.heic", rgba, ["heif-enc", "-q", "80", "{src}", "-o", "{dst}"]),
            ("avif", img, ["avifenc", "-s", "8", "{src}", "{dst}"]),
            ("deep.avif", rgba, ["avifenc", "-s", "8", "-d", "10", "--irot", "1", "{src}", "{dst}"]),
        ]:
            src, dst = os.path.join(work, "in.png"), os.path.join(work, "out." + name.rsplit(".", 1)[-1])
            image.save(src)
            subprocess.run([a.format(src=src, dst=dst) for a in command], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(dst, "rb") as f:
                out[name] = f.read()
    return out


def rle8_bmp(pal):
    """An RLE8 BMP: each row as runs of equal indices, a delta over the
    first row's middle, an end-of-line per row and the end mark."""
    width, height = pal.size
    palette = pal.getpalette()[:768]
    stream = b""
    for y in reversed(range(height)):
        row = [pal.getpixel((x, y)) for x in range(width)]
        x = 0
        while x < width:
            if y == height - 1 and x == 4:
                stream += bytes((0, 2, 5, 0))
                x += 5
                continue
            run = 1
            while x + run < width and run < 255 and row[x + run] == row[x]:
                run += 1
            stream += bytes((run, row[x]))
            x += run
        stream += b"\x00\x00"
    stream += b"\x00\x01"
    colours = b"".join(bytes((palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 0)) for i in range(256))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(stream), 2835, 2835, 256, 0)
    at = 14 + len(info) + len(colours)
    return b"BM" + struct.pack("<IHHI", at + len(stream), 0, 0, at) + info + colours + stream


def ico_damage(rng, data):
    """Rewrites the entry count or one entry's size, offset or sides."""
    data = bytearray(data)
    count = struct.unpack("<H", data[4:6])[0]
    choice = rng.randrange(3)
    if choice == 0 or count == 0:
        struct.pack_into("<H", data, 4, rng.choice([0, 1, count + 1, 0xFFFF]))
    else:
        entry = 6 + 16 * rng.randrange(count)
        if choice == 1:
            struct.pack_into("<I", data, entry + rng.choice([8, 12]), rng.choice([0, 1, 12, len(data), 0xFFFFFFFF]))
        else:
            data[entry:entry + 2] = bytes(rng.randrange(256) for _ in range(2))
    return bytes(data)


def alpha_bmp(rgba):
    """A 32-bit BMP with a V5 header whose alpha mask is set."""
    width, height = rgba.size
    rows = [b"".join(bytes((b, g, r, a)) for r, g, b, a in
                     (rgba.getpixel((x, y)) for x in range(width))) for y in range(height)]
    data = b"".join(reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 124, width, height, 1, 32, 3, len(data), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000) + b"BGRs"
    info += b"\x00" * (124 - len(info))
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(data), 0, 0, 14 + len(info)) + info + data


def flip_bits(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        pos = rng.randrange(len(data))
        data[pos] ^= 1 << rng.randrange(8)
    return bytes(data)


def truncate(rng, data):
    return data[:rng.randrange(len(data))]


def overwrite_run(rng, data):
    data = bytearray(data)
    pos = rng.randrange(len(data))
    for i in range(pos, min(len(data), pos + rng.randint(1, 32))):
        data[i] = rng.choice((0x00, 0xFF, rng.randrange(256)))
    return bytes(data)


def png_chunks(data):
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield pos, length, kind
        pos += 12 + length


def png_damage(rng, data):
    """Rewrites IHDR fields (with a valid CRC) or a chunk length."""
    data = bytearray(data)
    chunks = list(png_chunks(bytes(data)))
    pos, length, kind = rng.choice(chunks)
    if kind == b"IHDR" or rng.random() < 0.5:
        pos = 8
        field = rng.choice([(16, ">I", rng.choice([0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 8192, 65535])),
                            (20, ">I", rng.choice([0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 8192])),
                            (24, ">B", rng.choice([0, 3, 7, 16, 255])),
                            (25, ">B", rng.choice([1, 5, 7, 255]))])
        struct.pack_into(field[1], data, field[0], field[2])
        crc = zlib.crc32(bytes(data[12:29])) & 0xFFFFFFFF
        struct.pack_into(">I", data, 29, crc)
    else:
        struct.pack_into(">I", data, pos, rng.choice([0, 0x7FFFFFFF, 0xFFFFFFFF, length + 1]))
    return bytes(data)


def jpeg_damage(rng, data):
    """Damages a marker: frame sizes, segment lengths, or drops the end."""
    data = bytearray(data)
    markers = [i for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] not in (0x00, 0xFF)]
    pos = rng.choice(markers)
    choice = rng.randrange(4)
    if choice == 0:
        sof = [i for i in markers if data[i + 1] in (0xC0, 0xC2)]
        if sof:
            i = sof[0]
            struct.pack_into(">HH", data, i + 5, rng.choice([0, 1, 65535]), rng.choice([0, 1, 65535]))
    elif choice == 1 and pos + 4 <= len(data):
        struct.pack_into(">H", data, pos + 2, rng.choice([0, 1, 2, 0xFFFF]))
    elif choice == 2:
        data = data[:pos]
    else:
        data[pos + 1] = rng.randrange(0xC0, 0xFF)
    return bytes(data)


def gif_damage(rng, data):
    data = bytearray(data)
    offset = rng.choice([6, 8, 10])
    struct.pack_into("<H", data, offset, rng.choice([0, 1, 0xFFFF]))
    return bytes(data)


def tiff_damage(rng, data):
    """Points the first IFD, or one of its entries, somewhere wrong."""
    data = bytearray(data)
    little = data[:2] == b"II"
    fmt = "<" if little else ">"
    ifd = struct.unpack_from(fmt + "I", data, 4)[0]
    if rng.random() < 0.3 or ifd + 2 > len(data):
        struct.pack_into(fmt + "I", data, 4, rng.choice([0, 1, len(data), 0xFFFFFFFF]))
        return bytes(data)
    count = struct.unpack_from(fmt + "H", data, ifd)[0]
    entry = ifd + 2 + 12 * rng.randrange(max(count, 1))
    if entry + 12 <= len(data):
        struct.pack_into(fmt + "I", data, entry + 4, rng.choice([0, 1, 0xFFFF, 0x7FFFFFFF]))
        struct.pack_into(fmt + "I", data, entry + 8, rng.choice([0, 1, 0xFFFF, 0xFFFFFFFF, len(data)]))
    return bytes(data)


def bmp_damage(rng, data):
    data = bytearray(data)
    field = rng.choice([(10, "<I"), (14, "<I"), (18, "<i"), (22, "<i"), (28, "<H"), (30, "<I"), (34, "<I")])
    struct.pack_into(field[1], data, field[0],
                     rng.choice([0, 1, -1, 0x7FFFFFFF, -0x7FFFFFFF, 30000, 65535])
                     if field[1] == "<i" else rng.choice([0, 1, 3, 32, 0xFFFF]) if field[1] == "<H"
                     else rng.choice([0, 1, 0xFFFFFFFF, 0x7FFFFFFF, len(data) + 1]))
    return bytes(data)


def riff_chunks(data):
    pos = 12
    while pos + 8 <= len(data):
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        yield pos, data[pos:pos + 4], size
        pos += 8 + size + (size & 1)


def webp_damage(rng, data):
    """Rewrites the RIFF size, a chunk's size, or the canvas and frame sides."""
    data = bytearray(data)
    chunks = list(riff_chunks(bytes(data)))
    choice = rng.randrange(3)
    if choice == 0 or not chunks:
        struct.pack_into("<I", data, 4, rng.choice([0, 4, len(data), 0xFFFFFFFF, 0x7FFFFFFF]))
    elif choice == 1:
        pos, _, size = rng.choice(chunks)
        struct.pack_into("<I", data, pos + 4, rng.choice([0, 1, size + 1, size * 2, 0xFFFFFFF0]))
    else:
        pos, kind, _ = rng.choice(chunks)
        if kind == b"VP8X":   # 24-bit canvas width and height minus one
            data[pos + 12:pos + 18] = rng.choice([b"\xff\xff\xff\xff\xff\xff", b"\x00" * 6,
                                                  b"\xff\x3f\x00\xff\x3f\x00"])
        elif kind == b"ANMF":  # frame offset and size
            data[pos + 8:pos + 20] = bytes(rng.randrange(256) for _ in range(12))
        else:
            data[pos + 8 + rng.randrange(max(1, min(16, len(data) - pos - 8)))] ^= 0xFF
    return bytes(data)


def iso_boxes(data, start, end, depth=0):
    """(offset, type) of the boxes of an ISO base media file, into meta,
    iinf, iprp and ipco."""
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > end:
            return
        yield pos, kind
        inner = pos + 8 + (4 if kind in (b"meta", b"iinf") else 0)
        if kind in (b"meta", b"iprp", b"ipco") and depth < 3:
            yield from iso_boxes(data, inner, pos + size, depth + 1)
        pos += size


def heif_damage(rng, data):
    """Rewrites a box's size, or the fields after its header (ispe sides,
    iloc offsets, hvcC and av1C parameters, grid descriptors)."""
    data = bytearray(data)
    found = list(iso_boxes(bytes(data), 0, len(data)))
    if not found:
        return flip_bits(rng, bytes(data))
    pos, kind = rng.choice(found)
    if rng.random() < 0.4:
        struct.pack_into(">I", data, pos, rng.choice([0, 1, 7, 8, 0xFFFFFFFF, len(data), len(data) - pos + 1]))
    else:
        at = pos + 8 + rng.randrange(16)
        if at + 4 <= len(data):
            struct.pack_into(">I", data, at, rng.choice([0, 1, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 65536]))
    return bytes(data)


TARGETED = {"heic": heif_damage, "alpha.heic": heif_damage, "avif": heif_damage, "deep.avif": heif_damage,
            "png": png_damage, "rgba.png": png_damage, "jpg": jpeg_damage,
            "progressive.jpg": jpeg_damage, "gif": gif_damage, "tif": tiff_damage,
            "lzw.tif": tiff_damage, "bmp": bmp_damage, "cmyk.jpg": jpeg_damage, "webp": webp_damage,
            "lossless.webp": webp_damage, "alpha.webp": webp_damage, "anim.webp": webp_damage,
            "alpha.bmp": bmp_damage, "interlaced.gif": gif_damage, "deflate.tif": tiff_damage,
            "jpeg.tif": tiff_damage, "rgba.tif": tiff_damage, "1bit.bmp": bmp_damage, "rle8.bmp": bmp_damage,
            "ico": ico_damage, "bmp.ico": ico_damage}


def main():
    out_dir = sys.argv[1]
    per_base = int(sys.argv[2]) if len(sys.argv) > 2 else 260
    os.makedirs(out_dir, exist_ok=True)
    for old in os.listdir(out_dir):
        os.remove(os.path.join(out_dir, old))
    written = 0
    for name, data in base_images().items():
        rng = random.Random(name)
        mutators = [flip_bits, truncate, overwrite_run, TARGETED[name]]
        for i in range(per_base):
            damaged = mutators[i % len(mutators)](rng, data)
            ext = name.rsplit(".", 1)[-1]
            with open(os.path.join(out_dir, "%s_%04d.%s" % (name.replace(".", "_"), i, ext)), "wb") as f:
                f.write(damaged)
            written += 1
    print("wrote %d damaged files to %s" % (written, out_dir))


if __name__ == "__main__":
    main()
