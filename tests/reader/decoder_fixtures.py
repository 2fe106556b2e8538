#!/usr/bin/python3
"""The reader's own decoders' fixtures: JPEG, PNG, WebP and alpha BMP files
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


def exif_block(orientation, thumbnail, little_endian=False):
    """EXIF as a camera writes it: IFD0 with the orientation, IFD1 with a
    JPEG thumbnail (its own SOI and EOI inside the segment), in either byte
    order (many cameras write Intel's)."""
    o = "<" if little_endian else ">"
    ifd0_at = 8
    ifd1_at = ifd0_at + 2 + 12 + 4
    thumb_at = ifd1_at + 2 + 2 * 12 + 4
    tiff = (b"II\x2a\x00" if little_endian else b"MM\x00\x2a") + struct.pack(o + "I", ifd0_at)
    tiff += struct.pack(o + "H", 1) + struct.pack(o + "HHIHH", 0x0112, 3, 1, orientation, 0) + \
        struct.pack(o + "I", ifd1_at)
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
                        exif=exif_block(orientation, thumbnail.getvalue(), little_endian))
            expect_pillow(name, 0, "JPEG EXIF orientation %d with a thumbnail%s" %
                          (orientation, ", little-endian" if little_endian else ""), transpose=True)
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


def main(out_dir):
    global out
    out = out_dir
    os.makedirs(out, exist_ok=True)
    jpeg_fixtures()
    png_fixtures()
    webp_fixtures()
    bmp_fixtures()
    with open(path("decoded.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
