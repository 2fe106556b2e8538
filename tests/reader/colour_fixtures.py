#!/usr/bin/python3
"""The colour-profile fixtures of the reader: JPEG, PNG, WebP, TIFF and BMP
files that embed real profiles (colord-data, icc-profiles-free,
libgs-common, argyll-ref), each beside the picture the reader must deliver
as Pillow makes it: its own decode, ImageCms to sRGB with the intent and
flags the reader uses (perceptual where the profile has a perceptual
table, else relative colorimetric with black point compensation),
composited over white. And files whose pixels must be exactly those of an
untagged twin: an sRGB profile, a broken, truncated or huge one, a JPEG
profile with a segment missing. One line of colour.txt a file:

    NAME REFERENCE MAX_DIFF

REFERENCE is NAME.rgb (raw RGB, top row first) or the twin whose pixels
NAME's must equal (MAX_DIFF 0). Beside each NAME.rgb, NAME.raw.rgb is the
same decode without the conversion, so a test can tell that it happened.

    colour_fixtures.py OUT_DIR   (make_fixtures.py runs it too)
"""
import io
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image, ImageCms, ImageOps

from decoder_fixtures import over_white

out = None
manifest = []
ICC = "/usr/share/color/icc"
PROFILES = {
    "adobe": ICC + "/colord/AdobeRGB1998.icc",
    "p3": "/usr/share/color/argyll/ref/DisplayP3.icm",
    "prophoto": ICC + "/colord/ProPhotoRGB.icc",
    "grey": ICC + "/Gray.icc",                       # far from sRGB's curve
    "cmyk": ICC + "/ghostscript/default_cmyk.icc",   # 187 KB: three JPEG segments
    "srgb": ICC + "/colord/sRGB.icc",
}
SRGB = ImageCms.createProfile("sRGB")


def path(name):
    return os.path.join(out, name)


def profile_bytes(key):
    with open(PROFILES[key], "rb") as f:
        return f.read()


def rendering(data):
    """The intent and flags the reader uses, from the profile's own tags."""
    count = struct.unpack(">I", data[128:132])[0]
    tags = {data[132 + 12 * i:136 + 12 * i] for i in range(count)}
    if b"A2B0" in tags:
        return ImageCms.Intent.PERCEPTUAL, 0
    return ImageCms.Intent.RELATIVE_COLORIMETRIC, ImageCms.FLAGS["BLACKPOINTCOMPENSATION"]


def photo(width, height, seed=1):
    """Saturated gradients and detail: colours a wide gamut moves."""
    im = Image.new("RGB", (width, height))
    im.putdata([((x * 255 // max(width - 1, 1) + (x * y * seed) % 23) % 256,
                 (y * 255 // max(height - 1, 1) + (x ^ y) % 17) % 256,
                 ((x + y) * 5 + seed * 40) % 256)
                for y in range(height) for x in range(width)])
    return im


def expect_converted(name, key, max_diff, transpose=False):
    """Pillow's decode of the file, ImageCms to sRGB, then over white."""
    data = profile_bytes(key)
    intent, flags = rendering(data)
    with Image.open(path(name)) as im:
        im.load()
        if transpose:
            im = ImageOps.exif_transpose(im)
        raw = im.convert("RGBA") if im.mode in ("RGBA", "LA") else im.convert("RGB").convert("RGBA")
        with open(path(name + ".raw.rgb"), "wb") as f:
            f.write(b"".join(bytes(over_white(*p)) for p in raw.getdata()))
        source = ImageCms.ImageCmsProfile(io.BytesIO(data))
        has_alpha = im.mode in ("RGBA", "LA")
        if im.mode == "LA":
            alpha = im.getchannel("A")
            im = im.convert("L")
        elif has_alpha:
            alpha = im.getchannel("A")
        mode = "RGB" if im.mode in ("RGBA", "RGB") else im.mode
        if im.mode == "RGBA":
            im = im.convert("RGB")
        transform = ImageCms.buildTransform(source, SRGB, mode, "RGB", renderingIntent=intent, flags=flags)
        rgb = ImageCms.applyTransform(im, transform)
        if has_alpha:
            rgba = rgb.convert("RGBA")
            rgba.putalpha(alpha)
            pixels = b"".join(bytes(over_white(*p)) for p in rgba.getdata())
        else:
            pixels = rgb.tobytes()
    with open(path(name + ".rgb"), "wb") as f:
        f.write(pixels)
    manifest.append("%s %s %d" % (name, name + ".rgb", max_diff))


def same_as(name, twin):
    manifest.append("%s %s 0" % (name, twin))


def jpeg_segments(data):
    """A JPEG's segments before its scan, and the rest."""
    at, segments = 2, []
    while data[at + 1] != 0xDA:
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        segments.append(data[at:at + 2 + length])
        at += 2 + length
    return data[:2], segments, data[at:]


def check_libjpeg_skips(strayed, original):
    """djpeg warns of the stray bytes (exit 2: a warning) and decodes the
    file's pixels unchanged."""
    runs = [subprocess.run(["djpeg", "-ppm", name], capture_output=True) for name in (strayed, original)]
    if [r.returncode for r in runs] != [2, 0] or b"extraneous bytes before marker" not in runs[0].stderr or \
            runs[0].stdout != runs[1].stdout:
        sys.exit("djpeg does not read %s as %s" % (strayed, original))


def converted_fixtures():
    picture = photo(67, 45)
    for key in ("adobe", "p3", "prophoto"):
        picture.save(path("icc_%s.jpg" % key), quality=90, icc_profile=profile_bytes(key))
        expect_converted("icc_%s.jpg" % key, key, 1)
        picture.save(path("icc_%s.png" % key), icc_profile=profile_bytes(key))
        expect_converted("icc_%s.png" % key, key, 1)
        picture.save(path("icc_%s.webp" % key), lossless=True, icc_profile=profile_bytes(key))
        expect_converted("icc_%s.webp" % key, key, 1)
    picture.save(path("icc_p3_lossy.webp"), quality=80, icc_profile=profile_bytes("p3"))
    expect_converted("icc_p3_lossy.webp", "p3", 3)
    # Colour is converted before it is composited over white.
    rgba = picture.convert("RGBA")
    rgba.putalpha(Image.linear_gradient("L").resize(picture.size))
    rgba.save(path("icc_p3_alpha.png"), icc_profile=profile_bytes("p3"))
    expect_converted("icc_p3_alpha.png", "p3", 1)
    rgba.save(path("icc_p3_alpha.webp"), lossless=True, icc_profile=profile_bytes("p3"))
    expect_converted("icc_p3_alpha.webp", "p3", 1)
    # A phone photo held sideways: turned through strips, converted first.
    exif = Image.Exif()
    exif[0x0112] = 6
    picture.save(path("icc_p3_orient_6.jpg"), quality=90, icc_profile=profile_bytes("p3"), exif=exif.tobytes())
    expect_converted("icc_p3_orient_6.jpg", "p3", 1, transpose=True)
    # The same photo as some cameras write it: a stray byte before the EXIF
    # segment and two before the profile's. libjpeg skips them with a
    # warning and decodes the same pixels; the file still opens upright and
    # converted.
    head, segments, rest = jpeg_segments(open(path("icc_p3_orient_6.jpg"), "rb").read())
    stray = {0xE1: b"\x00", 0xE2: b"\x12\x34"}
    with open(path("icc_p3_orient_6_stray.jpg"), "wb") as f:
        f.write(head + b"".join(stray.get(s[1], b"") + s for s in segments) + rest)
    check_libjpeg_skips(path("icc_p3_orient_6_stray.jpg"), path("icc_p3_orient_6.jpg"))
    for suffix in (".rgb", ".raw.rgb"):
        shutil.copyfile(path("icc_p3_orient_6.jpg" + suffix), path("icc_p3_orient_6_stray.jpg" + suffix))
    manifest.append("icc_p3_orient_6_stray.jpg icc_p3_orient_6_stray.jpg.rgb 1")
    grey = picture.convert("L")
    grey.save(path("icc_grey.jpg"), quality=90, icc_profile=profile_bytes("grey"))
    expect_converted("icc_grey.jpg", "grey", 1)
    grey.save(path("icc_grey.png"), icc_profile=profile_bytes("grey"))
    expect_converted("icc_grey.png", "grey", 1)
    grey_alpha = grey.convert("LA")
    grey_alpha.putalpha(Image.linear_gradient("L").resize(picture.size))
    grey_alpha.save(path("icc_grey_alpha.png"), icc_profile=profile_bytes("grey"))
    expect_converted("icc_grey_alpha.png", "grey", 1)
    # Pillow writes CMYK inverted with Adobe's marker; the profile takes
    # three segments.
    picture.convert("CMYK").save(path("icc_cmyk.jpg"), quality=90, icc_profile=profile_bytes("cmyk"))
    expect_converted("icc_cmyk.jpg", "cmyk", 1)
    # The same three segments out of order still make the profile.
    head, segments, rest = jpeg_segments(open(path("icc_cmyk.jpg"), "rb").read())
    icc = [s for s in segments if s[4:16] == b"ICC_PROFILE\0"]
    others = [s for s in segments if s not in icc]
    with open(path("icc_cmyk_shuffled.jpg"), "wb") as f:
        f.write(head + b"".join(others[:1] + icc[::-1] + others[1:]) + rest)
    for suffix in (".rgb", ".raw.rgb"):
        shutil.copyfile(path("icc_cmyk.jpg" + suffix), path("icc_cmyk_shuffled.jpg" + suffix))
    manifest.append("icc_cmyk_shuffled.jpg icc_cmyk_shuffled.jpg.rgb 1")
    # GDI+'s formats: TIFF through its profile property, BMP V5 read by the
    # reader itself (ImageMagick embeds the profile).
    picture.save(path("icc_p3.tif"), icc_profile=profile_bytes("p3"))
    expect_converted("icc_p3.tif", "p3", 1)
    subprocess.run(["convert-im6.q16", path("icc_p3.png"), "BMP:" + path("icc_p3.bmp")], check=True)
    expect_converted("icc_p3.bmp", "p3", 1)


def untouched_fixtures():
    """Every file here must give exactly its untagged twin's pixels."""
    picture = photo(61, 39, 2)
    srgb, p3 = profile_bytes("srgb"), profile_bytes("p3")
    truncated = p3[:200]
    corrupted = p3[:36] + b"xxxx" + p3[40:]              # no profile signature
    huge = bytearray(p3 + bytes((6 << 20) - len(p3)))   # 6 MiB, its header saying so
    huge[0:4] = struct.pack(">I", len(huge))
    variants = [("srgb", srgb), ("truncated", truncated), ("corrupted", corrupted), ("huge", bytes(huge))]
    for ext, options in ((".jpg", {"quality": 90}), (".png", {}), (".webp", {"lossless": True})):
        twin = "plain" + ext
        picture.save(path(twin), **options)
        for label, data in variants:
            name = "icc_%s%s" % (label, ext)
            picture.save(path(name), icc_profile=data, **options)
            same_as(name, twin)
    # A PNG's sRGB chunk says so without a profile.
    picture.save(path("srgb_chunk.png"), pnginfo=srgb_chunk())
    same_as("srgb_chunk.png", "plain.png")
    # A profile of three segments with one missing.
    head, segments, rest = jpeg_segments(open(path("icc_cmyk.jpg"), "rb").read())
    kept = [s for s in segments if not (s[4:16] == b"ICC_PROFILE\0" and s[16] == 2)]
    with open(path("icc_cmyk_missing.jpg"), "wb") as f:
        f.write(head + b"".join(kept) + rest)
    with open(path("icc_cmyk_bare.jpg"), "wb") as f:
        f.write(head + b"".join(s for s in segments if s[4:16] != b"ICC_PROFILE\0") + rest)
    same_as("icc_cmyk_missing.jpg", "icc_cmyk_bare.jpg")
    # A grey profile on RGB pixels says nothing about them.
    picture.save(path("icc_mismatch.jpg"), quality=90, icc_profile=profile_bytes("grey"))
    same_as("icc_mismatch.jpg", "plain.jpg")


def srgb_chunk():
    from PIL.PngImagePlugin import PngInfo
    info = PngInfo()
    info.add(b"sRGB", b"\x00")
    return info


def main(out_dir):
    global out
    out = out_dir
    os.makedirs(out, exist_ok=True)
    converted_fixtures()
    untouched_fixtures()
    with open(path("colour.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
