#!/usr/bin/python3
"""The reader's own decoders' fixtures: JPEG, PNG, WebP, GIF, TIFF, BMP and ICO files
in every kind the decoders must read, each beside the picture the reader
must deliver (raw RGB, top row first, transparency composited over white)
and one line of decoded.txt naming it:

    NAME WIDTH HEIGHT MAX_DIFF WHAT

MAX_DIFF is the largest difference allowed in any sample (0: exact). The
expected pictures come from Pillow (libjpeg-turbo, libwebp, its own EXIF
transpose and CMYK conversion) or, for PNG and BMP, from the samples this
script wrote itself with its own encoder (Pillow truncates 16-bit samples
and cannot write most PNG kinds).

    decoder_fixtures.py OUT_DIR   (make_fixtures.py runs it too)
"""
import io
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageOps
from PIL.PngImagePlugin import PngInfo

out = None
manifest = []


def path(name):
    return os.path.join(out, name)


def over_white(r, g, b, a):
    """The reader's compositing: each channel rounded to the nearest level."""
    return tuple((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b))


def expect(name, rgb_bytes, width, height, max_diff, what):
    assert len(rgb_bytes) == width * height * 3, name
    with open(path(name + ".rgb"), "wb") as f:
        f.write(rgb_bytes)
    manifest.append("%s %d %d %d %s" % (name, width, height, max_diff, what))


def expect_pillow(name, max_diff, what, transpose=False):
    """Pillow's own decode of the file as the reference."""
    with Image.open(path(name)) as im:
        im.load()
        if transpose:
            im = ImageOps.exif_transpose(im)
        if im.mode in ("RGBA", "LA", "PA") or (im.mode == "P" and "transparency" in im.info):
            rgba = im.convert("RGBA")
            data = b"".join(bytes(over_white(*p)) for p in rgba.getdata())
        else:
            data = im.convert("RGB").tobytes()
        expect(name, data, im.width, im.height, max_diff, what)


def photo(width, height, seed=1):
    """Smooth gradients with fine detail: every decoder path has work to do."""
    im = Image.new("RGB", (width, height))
    im.putdata([((x * 255 // max(width - 1, 1) + (x * y * seed) % 23) % 256,
                 (y * 255 // max(height - 1, 1) + (x ^ y) % 17) % 256,
                 ((x + y) * 3 + seed * 40) % 256)
                for y in range(height) for x in range(width)])
    return im


# ---- JPEG ------------------------------------------------------------------

def cjpeg(name, source, *args):
    """libjpeg-turbo's own encoder for what Pillow cannot write."""
    ppm = path(name + ".src.ppm")
    source.save(ppm)
    subprocess.run(["cjpeg", "-quality", "90", *args, "-outfile", path(name), ppm], check=True)
    os.remove(ppm)


def exif_block(orientation, thumbnail, kind=3, little_endian=False):
    """EXIF as a camera writes it: IFD0 with the orientation, IFD1 with a
    JPEG thumbnail (its own SOI and EOI inside the segment), in either byte
    order (many cameras write Intel's)."""
    o = "<" if little_endian else ">"
    ifd0_at = 8
    ifd1_at = ifd0_at + 2 + 12 + 4
    thumb_at = ifd1_at + 2 + 2 * 12 + 4
    tiff = (b"II\x2a\x00" if little_endian else b"MM\x00\x2a") + struct.pack(o + "I", ifd0_at)
    value = struct.pack(o + "HH", orientation, 0) if kind == 3 else struct.pack(o + "I", orientation)
    tiff += struct.pack(o + "H", 1) + struct.pack(o + "HHI", 0x0112, kind, 1) + value + struct.pack(o + "I", ifd1_at)
    tiff += struct.pack(o + "H", 2) + struct.pack(o + "HHII", 0x0201, 4, 1, thumb_at) + \
        struct.pack(o + "HHII", 0x0202, 4, 1, len(thumbnail)) + struct.pack(o + "I", 0)
    return b"Exif\x00\x00" + tiff + thumbnail


def jpeg_fixtures():
    picture = photo(67, 45)
    for name, sampling in [("j444.jpg", 0), ("j422.jpg", 1), ("j420.jpg", 2)]:
        picture.save(path(name), quality=90, subsampling=sampling)
        expect_pillow(name, 0, "JPEG " + name[1:4])
    picture.save(path("progressive.jpg"), quality=90, progressive=True)
    expect_pillow("progressive.jpg", 0, "JPEG progressive")
    cjpeg("j411.jpg", picture, "-sample", "4x1,1x1,1x1")
    expect_pillow("j411.jpg", 0, "JPEG 4:1:1")
    cjpeg("arithmetic.jpg", picture, "-arithmetic")
    expect_pillow("arithmetic.jpg", 0, "JPEG arithmetic coding")
    cjpeg("restart.jpg", picture, "-restart", "1")
    expect_pillow("restart.jpg", 0, "JPEG restart markers every MCU row")
    picture.convert("L").save(path("grey.jpg"), quality=90)
    expect_pillow("grey.jpg", 0, "JPEG greyscale")
    # Pillow writes CMYK inverted, with Adobe's marker, as Photoshop does.
    picture.convert("CMYK").save(path("cmyk.jpg"), quality=90)
    expect_pillow("cmyk.jpg", 0, "JPEG Adobe CMYK")
    cmyk_tiff = path("ycck.src.tif")
    picture.convert("CMYK").save(cmyk_tiff)
    subprocess.run(["convert-im6.q16", cmyk_tiff, "-quality", "90", "-define", "jpeg:colorspace=5",
                    path("ycck.jpg")], check=True)
    os.remove(cmyk_tiff)
    expect_pillow("ycck.jpg", 0, "JPEG Adobe YCCK")
    # Camera-like files: a sideways picture, its EXIF with a thumbnail.
    thumbnail = io.BytesIO()
    photo(16, 12, 3).save(thumbnail, "JPEG", quality=70)
    stored = photo(40, 24, 2)
    for orientation in range(1, 9):
        for order, little_endian in (("", False), ("_le", True)):
            name = "camera%s_%d.jpg" % (order, orientation)
            stored.save(path(name), quality=92, subsampling=2,
                        exif=exif_block(orientation, thumbnail.getvalue(), little_endian=little_endian))
            expect_pillow(name, 0, "JPEG EXIF orientation %d with a thumbnail%s" %
                          (orientation, ", little-endian" if little_endian else ""), transpose=True)
    # The tag as a 32-bit LONG and SLONG, as some phones write it.
    for kind, kind_name in [(4, "long"), (9, "slong")]:
        name = "camera_%s_6.jpg" % kind_name
        stored.save(path(name), quality=92, subsampling=2, exif=exif_block(6, thumbnail.getvalue(), kind))
        expect_pillow(name, 0, "JPEG EXIF orientation 6 as a %s" % kind_name.upper(), transpose=True)
    # A JPEG under a PNG's name: the first bytes decide.
    with open(path("j420.jpg"), "rb") as f, open(path("jpeg_named.png"), "wb") as g:
        g.write(f.read())
    expect_pillow("jpeg_named.png", 0, "a JPEG named .png")


# ---- PNG -------------------------------------------------------------------

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def pack_row(samples, depth):
    """Samples (already flattened per pixel) into a scanline's bytes."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def write_png(name, width, height, colour_type, depth, pixels, interlace=False, before_idat=b"", palette=None,
              after_idat=b""):
    """A PNG from its samples: pixels[y][x] is a tuple of channel samples
    (a palette index for colour type 3). Rows filtered with `sub` so the
    decoder's defiltering has work to do."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    bpp = max(1, channels * depth // 8)

    def scanlines(xs, ys):
        data = b""
        for y in ys:
            raw = pack_row([s for x in xs for s in pixels[y][x]], depth)
            filtered = bytes((raw[i] - (raw[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(len(raw)))
            data += b"\x01" + filtered
        return data

    if interlace:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, width, dx), range(y0, height, dy)
            if len(xs) and len(ys):
                data += scanlines(xs, ys)
    else:
        data = scanlines(range(width), range(height))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                                           1 if interlace else 0))
    if palette is not None:
        png += chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
        if any(len(c) == 4 for c in palette):
            png += chunk(b"tRNS", bytes(c[3] if len(c) == 4 else 255 for c in palette))
    png += before_idat + chunk(b"IDAT", zlib.compress(data, 9)) + after_idat + chunk(b"IEND", b"")
    with open(path(name), "wb") as f:
        f.write(png)


def to8(sample, depth):
    """A sample as 8 bits: low depths scaled exactly, 16 bits rounded."""
    if depth == 16:
        return (sample + 128) // 257
    return sample * 255 // ((1 << depth) - 1)


def png_fixtures():
    width, height = 13, 7   # rows of every length mod 8 across the depths
    for colour_type, depths in [(0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)),
                                (6, (8, 16))]:
        for depth in depths:
            top = (1 << depth) - 1
            palette = None
            rgba = []
            pixels = []
            for y in range(height):
                row = []
                for x in range(width):
                    v = [(x * 37 + y * 101 + c * 59) * 2654435761 % (top + 1) for c in range(4)]
                    if colour_type == 0:
                        p = (v[0],)
                        row_rgba = (to8(v[0], depth),) * 3 + (255,)
                    elif colour_type == 2:
                        p = tuple(v[:3])
                        row_rgba = tuple(to8(s, depth) for s in v[:3]) + (255,)
                    elif colour_type == 3:
                        p = (v[0] % min(top + 1, 5),)
                        row_rgba = None
                    elif colour_type == 4:
                        p = (v[0], v[3])
                        row_rgba = (to8(v[0], depth),) * 3 + (to8(v[3], depth),)
                    else:
                        p = tuple(v)
                        row_rgba = tuple(to8(s, depth) for s in v)
                    row.append(p)
                    rgba.append(row_rgba)
                pixels.append(row)
            if colour_type == 3:
                palette = [(200, 30, 40), (10, 220, 30, 128), (20, 40, 250, 0), (255, 255, 0), (90, 90, 90, 200)]
                palette = palette[:top + 1]
                rgba = [tuple(palette[p[0]][:3]) + ((palette[p[0]] + (255,))[3],) for row in pixels for p in row]
            name = "png_c%d_d%d.png" % (colour_type, depth)
            write_png(name, width, height, colour_type, depth, pixels, palette=palette)
            expect(name, b"".join(bytes(over_white(*p)) for p in rgba), width, height, 0,
                   "PNG colour type %d, %d-bit" % (colour_type, depth))
            if (colour_type, depth) in [(6, 8), (2, 8), (6, 16), (3, 2)]:
                name = "png_c%d_d%d_interlaced.png" % (colour_type, depth)
                write_png(name, width, height, colour_type, depth, pixels, interlace=True, palette=palette)
                expect(name, b"".join(bytes(over_white(*p)) for p in rgba), width, height, 0,
                       "PNG colour type %d, %d-bit, interlaced" % (colour_type, depth))

    # tRNS on grey and RGB: exactly one colour is transparent.
    grey = [[((x * 40 + y * 17) % 256,) for x in range(width)] for y in range(height)]
    write_png("png_grey_trns.png", width, height, 0, 8, grey, before_idat=chunk(b"tRNS", struct.pack(">H", 40)))
    expect("png_grey_trns.png", b"".join(bytes((255, 255, 255) if p[0] == 40 else (p[0],) * 3)
                                         for row in grey for p in row), width, height, 0, "PNG grey with tRNS")
    rgb = [[((x * 40) % 256, y * 30, 77) for x in range(width)] for y in range(height)]
    write_png("png_rgb_trns.png", width, height, 2, 8, rgb,
              before_idat=chunk(b"tRNS", struct.pack(">HHH", 80, 60, 77)))
    expect("png_rgb_trns.png", b"".join(bytes((255, 255, 255) if p == (80, 60, 77) else p)
                                        for row in rgb for p in row), width, height, 0, "PNG RGB with tRNS")

    # An ancillary chunk whose CRC is wrong is skipped; the picture opens.
    bad_text = bytearray(chunk(b"tEXt", b"Comment\x00damaged"))
    bad_text[-1] ^= 0xFF
    write_png("png_bad_ancillary_crc.png", width, height, 2, 8, rgb, before_idat=bytes(bad_text))
    expect("png_bad_ancillary_crc.png", b"".join(bytes(p) for row in rgb for p in row), width, height, 0,
           "PNG with a damaged tEXt CRC")

    # Text chunks, plain and compressed, which the decoder reads (and
    # inflates) with the header.
    text = PngInfo()
    text.add_text("Title", "plain")
    text.add_text("Comment", "compressed " * 300, zip=True)
    text.add_itxt("Description", "\u65e5\u672c " * 200, lang="ja", zip=True)
    photo(17, 9).save(path("png_text.png"), pnginfo=text)
    expect_pillow("png_text.png", 0, "PNG with tEXt, zTXt and compressed iTXt chunks")

    # APNG: the default image is IDAT, whatever the frames after it show.
    frames = [photo(24, 16, s) for s in (1, 2, 3)]
    frames[0].save(path("animated.png"), save_all=True, append_images=frames[1:], duration=100, loop=0)
    expect_pillow("animated.png", 0, "APNG: its default image")
    # The default image outside the animation (IDAT not a frame of it).
    frames[0].save(path("animated_hidden_default.png"), save_all=True, append_images=frames[1:],
                   default_image=True, duration=100)
    expect_pillow("animated_hidden_default.png", 0, "APNG whose default image is not a frame")

    # eXIf before the image data: the picture is turned as its tag says.
    exif = Image.Exif()
    exif[0x0112] = 6
    photo(20, 10).save(path("png_exif_6.png"), exif=exif.tobytes())
    expect_pillow("png_exif_6.png", 0, "PNG eXIf orientation 6", transpose=True)


# ---- WebP ------------------------------------------------------------------

def webp_fixtures():
    picture = photo(61, 37)
    picture.save(path("lossy.webp"), quality=80)
    expect_pillow("lossy.webp", 2, "WebP lossy")
    picture.save(path("lossless.webp"), lossless=True)
    expect_pillow("lossless.webp", 0, "WebP lossless")
    rgba = picture.convert("RGBA")
    rgba.putdata([p[:3] + ((x * 9 + y * 5) % 256,) for (p, (x, y)) in
                  zip(rgba.getdata(), ((x, y) for y in range(37) for x in range(61)))])
    rgba.save(path("alpha_lossless.webp"), lossless=True)
    expect_pillow("alpha_lossless.webp", 0, "WebP lossless with alpha")
    rgba.save(path("alpha_lossy.webp"), quality=80)
    expect_pillow("alpha_lossy.webp", 2, "WebP lossy with alpha")
    frames = [photo(30, 20, s) for s in (4, 5, 6)]
    frames[0].save(path("animated.webp"), save_all=True, append_images=frames[1:], duration=100, loop=0,
                   lossless=True)
    expect_pillow("animated.webp", 0, "WebP animated: its first frame")
    exif = Image.Exif()
    exif[0x0112] = 8
    photo(30, 18).save(path("webp_exif_8.webp"), lossless=True, exif=exif.tobytes())
    expect_pillow("webp_exif_8.webp", 0, "WebP EXIF orientation 8", transpose=True)


# ---- BMP with alpha --------------------------------------------------------

def write_alpha_bmp(name, width, height, pixels, info_bytes, compression, top_down=False):
    """pixels[y][x] = (r, g, b, a), top row first."""
    rows = [b"".join(bytes((b, g, r, a)) for (r, g, b, a) in row) for row in pixels]
    data = b"".join(rows if top_down else reversed(rows))
    info = struct.pack("<IiiHHIIiiII", info_bytes, width, -height if top_down else height, 1, 32, compression,
                       len(data), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    if info_bytes >= 108:
        info += b"BGRs"     # LCS_sRGB, little-endian
    info += b"\x00" * (info_bytes - len(info))
    at = 14 + len(info)
    with open(path(name), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", at + len(data), 0, 0, at) + info + data)


def bmp_fixtures():
    width, height = 9, 5
    pixels = [[((x * 30) % 256, y * 50, 100, (x * 32 + y * 7) % 256) for x in range(width)] for y in range(height)]
    for name, info_bytes, compression, top_down in [("bmp_v5_alpha.bmp", 124, 3, False),
                                                     ("bmp_v4_alpha_top_down.bmp", 108, 3, True),
                                                     ("bmp_v3_alpha_rgb.bmp", 56, 0, False)]:
        write_alpha_bmp(name, width, height, pixels, info_bytes, compression, top_down)
        expect(name, b"".join(bytes(over_white(*p)) for row in pixels for p in row), width, height, 0,
               "BMP with an alpha mask, %d-byte header" % info_bytes)
    # The mask declared, every alpha byte zero: the writer never used it.
    unused = [[p[:3] + (0,) for p in row] for row in pixels]
    write_alpha_bmp("bmp_v5_alpha_unused.bmp", width, height, unused, 124, 3)
    expect("bmp_v5_alpha_unused.bmp", b"".join(bytes(p[:3]) for row in unused for p in row), width, height, 0,
           "BMP with an alpha mask and no alpha")


# ---- GIF -------------------------------------------------------------------

def gif_blocks(data):
    """The GIF's parts: header and screen (with its table), then each block
    up to the first image descriptor's start, as offsets."""
    flags = data[10]
    at = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    while data[at] == 0x21:     # extensions: label, then sub-blocks
        at += 2
        while data[at]:
            at += data[at] + 1
        at += 1
    assert data[at] == 0x2C
    return at


def gif_fixtures():
    picture = photo(40, 30).quantize(64)
    picture.save(path("gif_interlaced.gif"), interlace=True)
    with open(path("gif_interlaced.gif"), "rb") as f:
        data = f.read()
    assert data[gif_blocks(data) + 9] & 0x40, "interlaced"
    expect_pillow("gif_interlaced.gif", 0, "GIF interlaced, global colour table")
    picture.save(path("gif_plain.gif"), interlace=False)
    expect_pillow("gif_plain.gif", 0, "GIF, global colour table")
    transparent = photo(20, 12).quantize(16)
    transparent.save(path("gif_transparent.gif"), transparency=3)
    expect_pillow("gif_transparent.gif", 0, "GIF with a transparent index")
    # No colour table at all: readers use a grey ramp.
    grey = Image.new("L", (24, 10))
    grey.putdata([(x * 10 + y * 3) % 256 for y in range(10) for x in range(24)])
    grey.save(path("gif_no_table.src.gif"), optimize=False)
    with open(path("gif_no_table.src.gif"), "rb") as f:
        data = bytearray(f.read())
    os.remove(path("gif_no_table.src.gif"))
    flags = data[10]
    table = 3 << ((flags & 7) + 1)
    assert flags & 0x80 and data[13:13 + table] == bytes(i // 3 for i in range(table)), "Pillow's grey table"
    data[10] = flags & 0x7F
    del data[13:13 + table]
    with open(path("gif_no_table.gif"), "wb") as f:
        f.write(data)
    expect_pillow("gif_no_table.gif", 0, "GIF without a colour table")
    # The table moved from the screen to the image: a local table only.
    with open(path("gif_plain.gif"), "rb") as f:
        data = bytearray(f.read())
    flags = data[10]
    table_bytes = bytes(data[13:13 + (3 << ((flags & 7) + 1))])
    data[10] = flags & 0x78
    del data[13:13 + len(table_bytes)]
    image = gif_blocks(data)
    data[image + 9] |= 0x80 | (flags & 7)
    data[image + 10:image + 10] = table_bytes
    with open(path("gif_local_table.gif"), "wb") as f:
        f.write(data)
    expect_pillow("gif_local_table.gif", 0, "GIF with a local colour table only")
    # A first frame smaller than the screen, placed inside it: what it does
    # not cover is transparent, so white.
    small = photo(8, 6, 3).quantize(32)
    small.save(path("gif_small_frame.src.gif"))
    with open(path("gif_small_frame.src.gif"), "rb") as f:
        data = bytearray(f.read())
    os.remove(path("gif_small_frame.src.gif"))
    screen_w, screen_h, left, top = 20, 14, 5, 4
    data[6:10] = struct.pack("<HH", screen_w, screen_h)
    image = gif_blocks(data)
    data[image + 1:image + 5] = struct.pack("<HH", left, top)
    with open(path("gif_small_frame.gif"), "wb") as f:
        f.write(data)
    frame = small.convert("RGB")
    rgb = bytearray(b"\xff" * (screen_w * screen_h * 3))
    for y in range(6):
        for x in range(8):
            at = ((top + y) * screen_w + left + x) * 3
            rgb[at:at + 3] = bytes(frame.getpixel((x, y)))
    expect("gif_small_frame.gif", bytes(rgb), screen_w, screen_h, 0, "GIF whose first frame is smaller than its screen")
    # A frame reaching past the screen is clipped to it; one larger than
    # the screen sets the screen's size, at its corner (as browsers show them).
    for name, screen_w, screen_h, left, top, what in [
            ("gif_frame_past_screen.gif", 10, 8, 5, 4, "GIF whose first frame reaches past its screen"),
            ("gif_frame_over_screen.gif", 4, 4, 1, 1, "GIF whose first frame is larger than its screen")]:
        with open(path("gif_small_frame.gif"), "rb") as f:
            data = bytearray(f.read())
        data[6:10] = struct.pack("<HH", screen_w, screen_h)
        image = gif_blocks(data)
        data[image + 1:image + 5] = struct.pack("<HH", left, top)
        with open(path(name), "wb") as f:
            f.write(data)
        if 8 > screen_w or 6 > screen_h:
            screen_w, screen_h, left, top = 8, 6, 0, 0
        rgb = bytearray(b"\xff" * (screen_w * screen_h * 3))
        for y in range(6):
            for x in range(8):
                if left + x < screen_w and top + y < screen_h:
                    at = ((top + y) * screen_w + left + x) * 3
                    rgb[at:at + 3] = bytes(frame.getpixel((x, y)))
        expect(name, bytes(rgb), screen_w, screen_h, 0, what)


# ---- TIFF ------------------------------------------------------------------

def write_tiff(name, width, height, samples, bits, planes, photometric, extra=None, orientation=None,
               planar=False, sample_format=1):
    """An uncompressed TIFF, little-endian, one strip per plane. planes:
    a list of bytes objects (one when interleaved)."""
    tags = []
    def tag(code, kind, values):
        tags.append((code, kind, values))
    strips = planes
    tag(256, 4, [width])
    tag(257, 4, [height])
    tag(258, 3, [bits] * samples)
    tag(259, 3, [1])
    tag(262, 3, [photometric])
    tag(273, 4, [0] * len(strips))          # patched below
    if orientation:
        tag(274, 3, [orientation])
    tag(277, 3, [samples])
    tag(278, 4, [height])
    tag(279, 4, [len(s) for s in strips])
    tag(284, 3, [2 if planar else 1])
    if extra is not None:
        tag(338, 3, extra)
    if sample_format != 1:
        tag(339, 3, [sample_format] * samples)
    tags.sort()
    ifd_at = 8
    ifd_bytes = 2 + 12 * len(tags) + 4
    data_at = ifd_at + ifd_bytes
    blobs = b""
    entries = b""
    strip_offsets_at = None
    for code, kind, values in tags:
        size = {3: 2, 4: 4}[kind]
        packed = b"".join(struct.pack("<H" if kind == 3 else "<I", v) for v in values)
        if code == 273:
            strip_offsets_at = len(entries)
        if len(packed) <= 4:
            entries += struct.pack("<HHI", code, kind, len(values)) + packed.ljust(4, b"\0")
        else:
            entries += struct.pack("<HHII", code, kind, len(values), data_at + len(blobs))
            blobs += packed
            if len(blobs) % 2:
                blobs += b"\0"
    pixel_at = data_at + len(blobs)
    offsets = []
    at = pixel_at
    for s in strips:
        offsets.append(at)
        at += len(s)
    # The strip offsets, in the entry or in the blob it points to.
    entries = bytearray(entries)
    blobs = bytearray(blobs)
    count = len(offsets)
    packed = b"".join(struct.pack("<I", o) for o in offsets)
    if count == 1:
        entries[strip_offsets_at + 8:strip_offsets_at + 12] = packed
    else:
        where = struct.unpack("<I", entries[strip_offsets_at + 8:strip_offsets_at + 12])[0] - data_at
        blobs[where:where + len(packed)] = packed
    with open(path(name), "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at) + struct.pack("<H", len(tags)) + bytes(entries) +
                b"\0\0\0\0" + bytes(blobs) + b"".join(strips))


def tiffcp(name, source, *args):
    subprocess.run(["tiffcp", *args, path(source), path(name)], check=True)


def tiff_fixtures():
    picture = photo(67, 45)
    for name, compression in [("tiff_lzw_rgb.tif", "tiff_lzw"), ("tiff_deflate_rgb.tif", "tiff_adobe_deflate"),
                              ("tiff_none_rgb.tif", None), ("tiff_packbits_rgb.tif", "packbits")]:
        picture.save(path(name), compression=compression)
        expect_pillow(name, 0, "TIFF RGB, %s" % (compression or "uncompressed"))
    picture.convert("L").save(path("tiff_grey.tif"), compression="tiff_lzw")
    expect_pillow("tiff_grey.tif", 0, "TIFF grey")
    picture.quantize(40).save(path("tiff_palette.tif"))
    expect_pillow("tiff_palette.tif", 0, "TIFF palette")
    picture.convert("1").save(path("tiff_bilevel.tif"), compression="group4")
    expect_pillow("tiff_bilevel.tif", 0, "TIFF 1-bit, CCITT group 4")
    # CIELab: Pillow's conversion is Little CMS's D50 Lab to sRGB.
    photo(17, 11).convert("LAB").save(path("tiff_lab.tif"))
    expect_pillow("tiff_lab.tif", 1, "TIFF CIELab")
    picture.convert("CMYK").save(path("tiff_cmyk.tif"))
    expect_pillow("tiff_cmyk.tif", 1, "TIFF CMYK")
    rgba = picture.convert("RGBA")
    rgba.putalpha(Image.linear_gradient("L").resize(picture.size))
    rgba.save(path("tiff_rgba.tif"), compression="tiff_lzw")
    expect_pillow("tiff_rgba.tif", 0, "TIFF RGBA, unassociated alpha")
    # Tiles, planes, JPEG, BigTIFF: libtiff's own tools write them.
    tiffcp("tiff_tiled.tif", "tiff_lzw_rgb.tif", "-t", "-w", "16", "-l", "16")
    expect_pillow("tiff_tiled.tif", 0, "TIFF tiled")
    tiffcp("tiff_planar.tif", "tiff_lzw_rgb.tif", "-p", "separate")
    expect_pillow("tiff_planar.tif", 0, "TIFF planar")
    tiffcp("tiff_jpeg.tif", "tiff_none_rgb.tif", "-c", "jpeg:90", "-r", "16")
    expect_pillow("tiff_jpeg.tif", 1, "TIFF JPEG-compressed")
    tiffcp("tiff_bigtiff.tif", "tiff_lzw_rgb.tif", "-8")
    expect_pillow("tiff_bigtiff.tif", 0, "BigTIFF")
    picture.save(path("tiff_orient_6.tif"))
    subprocess.run(["tiffset", "-s", "274", "6", path("tiff_orient_6.tif")], check=True)
    # Pillow turns a TIFF by its tag as it loads it (and would turn it
    # again by its EXIF view of the same tag).
    expect_pillow("tiff_orient_6.tif", 0, "TIFF Orientation 6")
    picture.save(path("tiff_orient_3.tif"))
    subprocess.run(["tiffset", "-s", "274", "3", path("tiff_orient_3.tif")], check=True)
    expect_pillow("tiff_orient_3.tif", 0, "TIFF Orientation 3")
    # 16-bit samples: rounded to 8 bits, never cut to their high or low byte.
    width, height = 13, 7
    samples16 = [[((x * 5021 + y * 977) % 65536, (x * 131 + y * 40000) % 65536, (65535 - x * 3000) % 65536,
                   (y * 9000 + 1000) % 65536) for x in range(width)] for y in range(height)]
    def r16(v):
        return (v * 255 + 32767) // 65535
    rgb16 = b"".join(struct.pack("<HHH", *p[:3]) for row in samples16 for p in row)
    write_tiff("tiff_rgb16.tif", width, height, 3, 16, [rgb16], 2)
    expect("tiff_rgb16.tif", bytes(r16(c) for row in samples16 for p in row for c in p[:3]), width, height, 0,
           "TIFF 16-bit RGB")
    rgba16 = b"".join(struct.pack("<HHHH", *p) for row in samples16 for p in row)
    write_tiff("tiff_rgba16.tif", width, height, 4, 16, [rgba16], 2, extra=[2])
    def over16(p):
        return over_white(*[r16(c) for c in p])
    expect("tiff_rgba16.tif", b"".join(bytes(over16(p)) for row in samples16 for p in row), width, height, 1,
           "TIFF 16-bit RGBA, unassociated alpha")
    grey16 = b"".join(struct.pack("<H", p[0]) for row in samples16 for p in row)
    write_tiff("tiff_grey16.tif", width, height, 1, 16, [grey16], 1)
    expect("tiff_grey16.tif", bytes(r16(p[0]) for row in samples16 for p in row for _ in range(3)), width, height,
           0, "TIFF 16-bit grey")
    planes = [b"".join(struct.pack("<H", p[k]) for row in samples16 for p in row) for k in range(3)]
    write_tiff("tiff_planar16.tif", width, height, 3, 16, planes, 2, planar=True)
    expect("tiff_planar16.tif", bytes(r16(c) for row in samples16 for p in row for c in p[:3]), width, height, 0,
           "TIFF 16-bit RGB in planes")
    # 2- and 4-bit grey: levels spread over 0..255.
    for bits in (2, 4):
        levels = (1 << bits) - 1
        values = [[(x + y) % (levels + 1) for x in range(width)] for y in range(height)]
        rows = b"".join(pack_row(row, bits) for row in values)
        name = "tiff_grey%d.tif" % bits
        write_tiff(name, width, height, 1, bits, [rows], 1)
        expect(name, bytes(v * 255 // levels for row in values for v in row for _ in range(3)), width, height, 0,
               "TIFF %d-bit grey" % bits)


# ---- BMP -------------------------------------------------------------------

def bmp_file(info, palette, rows, gap=b"", file_header=True):
    """A BMP of an info header (its size first), a palette and the rows
    as stored; gap lies between palette and rows."""
    at = 14 + len(info) + len(palette) + len(gap)
    body = info + palette + gap + rows
    if not file_header:
        return body
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, at) + body


def info_header(width, height, bits, compression=0, colours=0, size=40, masks=None):
    info = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, 0, 2835, 2835, colours, 0)
    if masks:
        info += b"".join(struct.pack("<I", m) for m in masks)
    return info.ljust(size, b"\0") if size > 40 else info


def pack_rows(values, bits, width):
    """Rows of indices packed at bits each, padded to 32 bits."""
    out = b""
    for row in values:
        acc, n, r = 0, 0, bytearray()
        for v in row:
            acc = acc << bits | v
            n += bits
            while n >= 8:
                r.append((acc >> (n - 8)) & 0xFF)
                n -= 8
        if n:
            r.append((acc << (8 - n)) & 0xFF)
        while len(r) % 4:
            r.append(0)
        out += bytes(r)
    return out


def bmp_more_fixtures():
    width, height = 11, 6
    palette = [((i * 37) % 256, (i * 91) % 256, (i * 13 + 40) % 256) for i in range(256)]
    pal_bytes = lambda n: b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette[:n])
    for bits in (1, 2, 4, 8):
        values = [[(x * 3 + y) % (1 << bits) for x in range(width)] for y in range(height)]
        name = "bmp_%dbit.bmp" % bits
        with open(path(name), "wb") as f:
            f.write(bmp_file(info_header(width, height, bits), pal_bytes(1 << bits),
                             pack_rows(reversed(values), bits, width)))
        expect(name, b"".join(bytes(palette[v]) for row in values for v in row), width, height, 0,
               "BMP %d-bit palette" % bits)
    # Rows where the file header says, past a gap after the palette.
    values = [[(x + y * 2) % 16 for x in range(width)] for y in range(height)]
    with open(path("bmp_offset_gap.bmp"), "wb") as f:
        f.write(bmp_file(info_header(width, height, 8, colours=16), pal_bytes(16),
                         pack_rows(reversed(values), 8, width), gap=b"\x55" * 10))
    expect("bmp_offset_gap.bmp", b"".join(bytes(palette[v]) for row in values for v in row), width, height, 0,
           "BMP whose rows start past a gap after the palette")
    # OS/2 1.x: a 12-byte header, 3-byte palette entries.
    core = struct.pack("<IHHHH", 12, width, height, 1, 8)
    with open(path("bmp_os2.bmp"), "wb") as f:
        f.write(bmp_file(core, b"".join(bytes((b, g, r)) for (r, g, b) in palette), pack_rows(reversed(values), 8, width)))
    expect("bmp_os2.bmp", b"".join(bytes(palette[v]) for row in values for v in row), width, height, 0,
           "BMP with an OS/2 1.x header")
    # 24 bits, top-down; and the same as a DIB without a file header.
    pixels = [[((x * 23) % 256, (y * 40) % 256, (x * y * 7) % 256) for x in range(width)] for y in range(height)]
    rows24 = b"".join(pack_bytes_row(b"".join(bytes((b, g, r)) for (r, g, b) in row)) for row in pixels)
    with open(path("bmp_24_top_down.bmp"), "wb") as f:
        f.write(bmp_file(info_header(width, -height, 24), b"", rows24))
    want = b"".join(bytes(p) for row in pixels for p in row)
    expect("bmp_24_top_down.bmp", want, width, height, 0, "BMP 24-bit top-down")
    with open(path("dib_plain.dib"), "wb") as f:
        f.write(bmp_file(info_header(width, -height, 24), b"", rows24, file_header=False))
    expect("dib_plain.dib", want, width, height, 0, "DIB without a file header")
    # Bit-fields: 16-bit 5-6-5 and 5-5-5, 32-bit in A-B-G-R and R-G-B-A order.
    def scale(v, bits):
        m = (1 << bits) - 1
        return (v * 255 + m // 2) // m
    cases = [("bmp_565.bmp", 16, [0xF800, 0x07E0, 0x001F], 3, (11, 5, 5, 6, 0, 5)),
             ("bmp_555.bmp", 16, None, 0, (10, 5, 5, 5, 0, 5))]
    for name, bits, masks, compression, (rs, rb, gs, gb, bs, bb) in cases:
        rows, want = b"", b""
        for y in range(height):
            row = b""
            for x in range(width):
                r, g, b = (x * 5 + y) % (1 << rb), (x * 3 + y * 7) % (1 << gb), (x + y * 11) % (1 << bb)
                row += struct.pack("<H", r << rs | g << gs | b << bs)
            rows = pack_bytes_row(row) + rows
        for y in range(height):
            for x in range(width):
                r, g, b = (x * 5 + y) % (1 << rb), (x * 3 + y * 7) % (1 << gb), (x + y * 11) % (1 << bb)
                want += bytes((scale(r, rb), scale(g, gb), scale(b, bb)))
        with open(path(name), "wb") as f:
            f.write(bmp_file(info_header(width, height, bits, compression) +
                             (b"".join(struct.pack("<I", m) for m in masks) if masks else b""), b"", rows))
        expect(name, want, width, height, 0, "BMP 16-bit %s" % name[4:7])
    rgba = [[((x * 23) % 256, (y * 40) % 256, (x * y * 7) % 256, (x * 20 + y * 9) % 256) for x in range(width)]
            for y in range(height)]
    for name, order in [("bmp_abgr.bmp", (0, 8, 16, 24)), ("bmp_rgba.bmp", (24, 16, 8, 0))]:
        masks = [0xFF << s for s in order]
        rows = b"".join(b"".join(struct.pack("<I", r << order[0] | g << order[1] | b << order[2] | a << order[3])
                                 for (r, g, b, a) in row) for row in reversed(rgba))
        with open(path(name), "wb") as f:
            f.write(bmp_file(info_header(width, height, 32, 3, size=124, masks=masks), b"", rows))
        expect(name, b"".join(bytes(over_white(*p)) for row in rgba for p in row), width, height, 0,
               "BMP 32-bit bit-fields in %s order" % name[4:8].upper())
    # RLE8 and RLE4 with deltas, early line ends and literal runs; what
    # they skip is transparent, so white.
    w, h = 12, 6
    canvas = [[None] * w for _ in range(h)]     # bottom row first
    def put(x, y, v):
        if x < w and y < h:
            canvas[y][x] = v
    rle8 = bytearray()
    rle8 += bytes((4, 7)); [put(x, 0, 7) for x in range(4)]
    rle8 += bytes((0, 3, 1, 2, 3, 0)); [put(4 + i, 0, v) for i, v in enumerate((1, 2, 3))]
    rle8 += bytes((0, 0))                                   # end of line 0 at x = 7
    rle8 += bytes((0, 2, 3, 1))                             # delta to (3, 2)
    rle8 += bytes((5, 9)); [put(3 + i, 2, 9) for i in range(5)]
    rle8 += bytes((0, 0))
    rle8 += bytes((12, 4)); [put(x, 3, 4) for x in range(12)]
    rle8 += bytes((0, 0))
    rle8 += bytes((2, 5)); [put(x, 4, 5) for x in range(2)]
    rle8 += bytes((0, 1))                                   # end of picture
    with open(path("bmp_rle8_delta.bmp"), "wb") as f:
        f.write(bmp_file(info_header(w, h, 8, 1, colours=16), pal_bytes(16), bytes(rle8)))
    expect("bmp_rle8_delta.bmp", b"".join(bytes(palette[v]) if v is not None else b"\xff\xff\xff"
                                          for row in reversed(canvas) for v in row), w, h, 0,
           "BMP RLE8 with a delta, early line ends and undefined pixels")
    canvas = [[None] * w for _ in range(h)]
    rle4 = bytearray()
    rle4 += bytes((5, 0x12)); [put(x, 0, (1, 2)[x % 2]) for x in range(5)]
    rle4 += bytes((0, 5, 0x34, 0x56, 0x70, 0)); [put(5 + i, 0, v) for i, v in enumerate((3, 4, 5, 6, 7))]
    rle4 += bytes((0, 2, 2, 2))                             # delta to (12, 2): off the row
    rle4 += bytes((0, 0))
    rle4 += bytes((6, 0xAB)); [put(x, 3, (10, 11)[x % 2]) for x in range(6)]
    rle4 += bytes((0, 1))
    with open(path("bmp_rle4.bmp"), "wb") as f:
        f.write(bmp_file(info_header(w, h, 4, 2, colours=16), pal_bytes(16), bytes(rle4)))
    expect("bmp_rle4.bmp", b"".join(bytes(palette[v]) if v is not None else b"\xff\xff\xff"
                                    for row in reversed(canvas) for v in row), w, h, 0,
           "BMP RLE4 with a delta")


def pack_bytes_row(row):
    return row + b"\0" * (-len(row) % 4)


# ---- ICO / CUR ---------------------------------------------------------------

def icon_dib(width, height, bits, colours, and_mask, palette=None):
    """A BMP entry: header with twice the rows, palette, colour rows, mask."""
    info = info_header(width, height * 2, bits)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in (palette or []))
    if bits == 32:
        rows = b"".join(b"".join(bytes((b, g, r, a)) for (r, g, b, a) in row) for row in reversed(colours))
    elif bits == 24:
        rows = b"".join(pack_bytes_row(b"".join(bytes((b, g, r)) for (r, g, b) in row)) for row in reversed(colours))
    else:
        rows = pack_rows(reversed(colours), bits, width)
    mask = pack_rows(reversed(and_mask), 1, width)
    return info + pal + rows + mask


def write_icon(name, kind, entries):
    """entries: (width, height, bits, data)."""
    out = struct.pack("<HHH", 0, kind, len(entries))
    at = 6 + 16 * len(entries)
    blobs = b""
    for (width, height, bits, data) in entries:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(data), at + len(blobs))
        blobs += data
    with open(path(name), "wb") as f:
        f.write(out + blobs)


def ico_fixtures():
    palette = [((i * 37) % 256, (i * 91) % 256, (i * 13 + 40) % 256) for i in range(256)]
    small = [[(x * 30 % 256, y * 30 % 256, 90, 255) for x in range(8)] for y in range(8)]
    s = 16
    values8 = [[(x * 7 + y * 3) % 256 for x in range(s)] for y in range(s)]
    values4 = [[(x + y) % 16 for x in range(s)] for y in range(s)]
    mask = [[1 if (x - 8) ** 2 + (y - 8) ** 2 > 40 else 0 for x in range(s)] for y in range(s)]
    entries = [(8, 8, 32, icon_dib(8, 8, 32, small, [[0] * 8] * 8)),
               (s, s, 4, icon_dib(s, s, 4, values4, mask, palette[:16])),
               (s, s, 8, icon_dib(s, s, 8, values8, mask, palette))]
    want = b"".join(b"\xff\xff\xff" if mask[y][x] else bytes(palette[values8[y][x]])
                    for y in range(s) for x in range(s))
    write_icon("ico_entries.ico", 1, entries)
    expect("ico_entries.ico", want, s, s, 0, "ICO: the largest and deepest entry, its AND mask applied")
    write_icon("cur_entries.cur", 2, entries)
    expect("cur_entries.cur", want, s, s, 0, "CUR: the largest and deepest entry, its AND mask applied")
    # PNG entries, as Pillow writes icons: the largest opens.
    photo(48, 48).save(path("ico_png.ico"), sizes=[(16, 16), (32, 32), (48, 48)])
    expect_pillow("ico_png.ico", 0, "ICO with PNG entries: the largest")


def main(out_dir):
    global out
    out = out_dir
    os.makedirs(out, exist_ok=True)
    jpeg_fixtures()
    png_fixtures()
    webp_fixtures()
    bmp_fixtures()
    bmp_more_fixtures()
    gif_fixtures()
    tiff_fixtures()
    ico_fixtures()
    with open(path("decoded.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
