#!/usr/bin/python3
"""The HEIF decoder's fixtures: HEIC and AVIF files made at test time by
Debian's heif-enc and avifenc from a real photo (a wallpaper of the
lomiri-wallpapers-20.04 package, fetched with apt-get download), a grid
HEIC put together from heif-enc's tiles by heif_grid.py, and the files of
libheif's own source package (its examples and fuzzing corpus). Beside each
file the picture the reader must deliver, made from Debian's heif-convert:
its decode, its profile (or the nclx colour the file declares) converted
to sRGB by ImageCms, composited over white (raw RGB, top row first). One
line of heif.txt a file:

    NAME WIDTH HEIGHT MAX_DIFF WHAT

and in heif_refused.txt the names of the files heif-convert refuses (or
splits into several pictures): the reader must refuse them or open them
whole, never crash or hang.

    heif_fixtures.py OUT_DIR CODEC_CACHE   (the codec build's source packages)
"""
import glob
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import zlib

from PIL import Image, ImageCms

from colour_fixtures import PROFILES, SRGB, rendering
from decoder_fixtures import chunk, exif_block, over_white, pack_row
import heif_grid

PHOTO_PACKAGE = "lomiri-wallpapers-20.04"
PHOTO = "usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg"

out = None
manifest = []
refused = []


def path(name):
    return os.path.join(out, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fetch_photo(cache):
    """The wallpaper, from the package's .deb, fetched once per build folder."""
    photo = os.path.join(cache, os.path.basename(PHOTO))
    if os.path.exists(photo):
        return photo
    os.makedirs(cache, exist_ok=True)
    sandbox = ["-o", "APT::Sandbox::User=root"] if os.getuid() == 0 else []
    subprocess.run(["apt-get", "download", "-qq"] + sandbox + [PHOTO_PACKAGE], cwd=cache, check=True)
    deb = glob.glob(os.path.join(cache, PHOTO_PACKAGE + "_*.deb"))[0]
    unpacked = os.path.join(cache, "unpacked")
    run("dpkg-deb", "-x", deb, unpacked)
    shutil.copy(os.path.join(unpacked, PHOTO), photo)
    shutil.rmtree(unpacked)
    os.remove(deb)
    return photo


def write_png16(name, im):
    """An RGB picture as a 16-bit PNG (each sample times 257): heif-enc
    makes a deep file only from deep input."""
    rows = b""
    width, height = im.size
    data = im.tobytes()
    for y in range(height):
        line = data[y * width * 3:(y + 1) * width * 3]
        rows += b"\x00" + pack_row([s * 257 for s in line], 16)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")
    with open(path(name), "wb") as f:
        f.write(png)


def pq_to_srgb(rgb):
    """BT.2020 primaries and PQ, as the reader shows them: light cut at
    203 cd/m2, the primaries converted to sRGB's, sRGB's curve."""
    m1, m2 = 2610 / 16384, 2523 / 4096 * 128
    c1, c2, c3 = 3424 / 4096, 2413 / 4096 * 32, 2392 / 4096 * 32

    def light(v):
        p = (v / 255) ** (1 / m2)
        return min(10000 * (max(p - c1, 0) / (c2 - c3 * p)) ** (1 / m1) / 203, 1)

    def encode(v):
        v = min(max(v, 0), 1)
        return round(255 * (12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055))

    matrix = ((1.6605, -0.5876, -0.0728), (-0.1246, 1.1329, -0.0083), (-0.0182, -0.1006, 1.1187))
    table = [light(v) for v in range(256)]
    data = rgb.tobytes()
    out = bytearray()
    for i in range(0, len(data), 3):
        linear = [table[data[i + k]] for k in range(3)]
        out += bytes(encode(sum(row[k] * linear[k] for k in range(3))) for row in matrix)
    return Image.frombytes("RGB", rgb.size, bytes(out))


def reference(name, max_diff, what, nclx_profile=None, premultiplied=False):
    """heif-convert's decode, to sRGB and over white, as NAME.rgb."""
    decoded = path(name + ".ref.png")
    if subprocess.run(["heif-convert", path(name), decoded], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0 or not os.path.exists(decoded):
        # Refused, or several top-level pictures written (no one reference).
        for written in glob.glob(path(name + ".ref*.png")):
            os.remove(written)
        refused.append(name)
        return
    with Image.open(decoded) as im:
        im.load()
        icc = im.info.get("icc_profile")
        if icc is None and nclx_profile in PROFILES:
            with open(PROFILES[nclx_profile], "rb") as f:
                icc = f.read()
        alpha = im.getchannel("A") if im.mode in ("RGBA", "LA") else None
        rgb = im.convert("RGB")
        if premultiplied and alpha is not None:
            # Colour premultiplied by alpha, back to straight colour.
            a = alpha.tobytes()
            c = rgb.tobytes()
            rgb = Image.frombytes("RGB", rgb.size, bytes(
                min(255, (c[i] * 255 + a[i // 3] // 2) // a[i // 3]) if a[i // 3] else 0 for i in range(len(c))))
        if nclx_profile == "bt2020_pq":
            rgb = pq_to_srgb(rgb)
        elif icc:
            intent, flags = rendering(icc)
            source = ImageCms.ImageCmsProfile(io.BytesIO(icc))
            transform = ImageCms.buildTransform(source, SRGB, "RGB", "RGB", renderingIntent=intent, flags=flags)
            rgb = ImageCms.applyTransform(rgb, transform)
        if alpha is not None:
            rgba = rgb.convert("RGBA")
            rgba.putalpha(alpha)
            pixels = b"".join(bytes(over_white(*p)) for p in rgba.getdata())
        else:
            pixels = rgb.tobytes()
        width, height = im.size
    os.remove(decoded)
    with open(path(name + ".rgb"), "wb") as f:
        f.write(pixels)
    manifest.append("%s %d %d %d %s" % (name, width, height, max_diff, what))


def made_fixtures(photo_path):
    with Image.open(photo_path) as im:
        im.load()
        photo = im.convert("RGB")
    # The bird on its branch: detail, smooth background and saturated colour.
    scene = photo.crop((1800, 1000, 2760, 1640)).resize((480, 320), Image.LANCZOS)
    scene.save(path("scene.png"))
    odd = photo.crop((2000, 1100, 2321, 1343))
    odd.save(path("odd.png"))
    with open(PROFILES["p3"], "rb") as f:
        scene.save(path("scene_p3.png"), icc_profile=f.read())
    rgba = scene.convert("RGBA")
    width, height = scene.size
    # Alpha from clear through every level to opaque, a hole fully clear.
    rgba.putalpha(Image.frombytes("L", scene.size, bytes(
        0 if (x - 120) ** 2 + (y - 160) ** 2 < 900 else min(255, x * 255 // (width // 2))
        for y in range(height) for x in range(width))))
    rgba.save(path("scene_alpha.png"))
    a = rgba.getchannel("A").tobytes()
    premultiplied = Image.frombytes("RGBA", scene.size, bytes(
        (v * a[i // 4] + 127) // 255 if i % 4 != 3 else v for i, v in enumerate(rgba.tobytes())))
    premultiplied.save(path("scene_premultiplied.png"))
    write_png16("scene16.png", scene)
    photo.crop((1500, 900, 2524, 1668)).save(path("grid_source.png"))
    # heif-enc carries a JPEG's EXIF over as it is: its orientation must
    # not turn the picture (heif-convert does not turn it either).
    scene.save(path("scene_exif6.jpg"), quality=95, exif=exif_block(6, b""))
    # Small ones for the every-allocation-fails run.
    small = scene.resize((64, 48), Image.LANCZOS)
    small.save(path("small.png"))
    small_alpha = rgba.resize((64, 48), Image.LANCZOS)
    small_alpha.save(path("small_alpha.png"))
    photo.crop((2000, 1100, 2128, 1164)).save(path("small_grid.png"))

    heif = [
        ("plain.heic", ["-q", "80", "scene.png"], {}, "HEVC 8-bit"),
        ("odd.heic", ["-q", "80", "odd.png"], {}, "odd width and height"),
        ("p3_icc.heic", ["-q", "80", "scene_p3.png"], {}, "a Display P3 ICC profile"),
        # heif-enc 1.15 puts these codes in the HEVC stream only, not in a
        # colr box: libheif (and so heif-convert) leaves the numbers as they are.
        ("p3_vui.heic", ["-q", "80", "--colour_primaries", "12", "--transfer_characteristic", "13",
                         "--matrix_coefficients", "6", "scene.png"], {}, "Display P3 in the stream only"),
        ("deep10.heic", ["-q", "80", "-b", "10", "scene16.png"], {}, "HEVC 10-bit"),
        ("deep10_422.heic", ["-q", "80", "-b", "10", "-p", "chroma=422", "scene16.png"], {}, "HEVC 10-bit 4:2:2"),
        ("deep10_444.heic", ["-q", "80", "-b", "10", "-p", "chroma=444", "scene16.png"], {}, "HEVC 10-bit 4:4:4"),
        ("alpha.heic", ["-q", "80", "scene_alpha.png"], {}, "an alpha plane"),
        ("premultiplied.heic", ["-q", "80", "--premultiplied-alpha", "scene_premultiplied.png"],
         {"premultiplied": True}, "premultiplied alpha"),
        ("thumbnail.heic", ["-q", "80", "-t", "96", "scene.png"], {}, "a thumbnail beside the primary image"),
        ("lossless.heic", ["-L", "-p", "chroma=444", "--matrix_coefficients=0", "scene.png"], {}, "lossless RGB"),
        ("plain.avif", ["-q", "80", "scene.png"], {}, "AV1 8-bit"),
        ("exif6.heic", ["-q", "80", "scene_exif6.jpg"], {}, "EXIF orientation 6, left alone"),
        ("fault_plain.heic", ["-q", "80", "small.png"], {}, "small HEVC"),
        ("fault_alpha.heic", ["-q", "80", "small_alpha.png"], {}, "small HEVC with alpha"),
    ]
    for name, args, options, what in heif:
        run("heif-enc", *[path(a) if a.endswith((".png", ".jpg")) else a for a in args], "-o", path(name))
        reference(name, 3, what, **options)

    avif = [
        ("p3_nclx.avif", ["--cicp", "12/13/6"], "scene.png", {"nclx_profile": "p3"}, "nclx Display P3"),
        ("p3_icc.avif", [], "scene_p3.png", {}, "a Display P3 ICC profile"),
        ("deep10.avif", ["-d", "10"], "scene.png", {}, "AV1 10-bit"),
        ("deep12.avif", ["-d", "12"], "scene.png", {}, "AV1 12-bit"),
        ("deep10_420.avif", ["-d", "10", "-y", "420"], "scene.png", {}, "AV1 10-bit 4:2:0"),
        ("deep12_422.avif", ["-d", "12", "-y", "422"], "scene.png", {}, "AV1 12-bit 4:2:2"),
        ("deep10_mono.avif", ["-d", "10", "-y", "400"], "scene.png", {}, "AV1 10-bit monochrome"),
        ("deep12_mono.avif", ["-d", "12", "-y", "400"], "scene.png", {}, "AV1 12-bit monochrome"),
        ("alpha.avif", [], "scene_alpha.png", {}, "an alpha plane"),
        ("irot1.avif", ["--irot", "1"], "scene.png", {}, "irot a quarter turn"),
        ("irot2_imir.avif", ["--irot", "2", "--imir", "1"], "scene.png", {}, "irot and imir"),
        ("imir0.avif", ["--imir", "0"], "scene.png", {}, "imir top to bottom"),
        ("clap.avif", ["--crop", "40,20,300,200"], "scene.png", {}, "a clean aperture"),
        ("grid.avif", ["-g", "2x2"], "grid_source.png", {}, "a 2x2 grid of AV1 tiles"),
        ("fault_deep_alpha.avif", ["-d", "10"], "small_alpha.png", {}, "small AV1 10-bit with alpha"),
        ("fault_nclx.avif", ["--cicp", "9/16/9", "--irot", "1"], "small.png", {"nclx_profile": "bt2020_pq"},
         "small AV1 BT.2020 PQ, turned"),
    ]
    for name, args, source, options, what in avif:
        run("avifenc", "-s", "8", *args, path(source), path(name))
        reference(name, 3, what, **options)

    heif_grid.write_grid(path("grid_source.png"), 2, 2, path("grid.heic"), out)
    reference("grid.heic", 3, "a 2x2 grid of HEVC tiles")
    heif_grid.write_grid(path("small_grid.png"), 2, 1, path("fault_grid.heic"), out)
    reference("fault_grid.heic", 3, "small grid of HEVC tiles")


def library_fixtures(tarball):
    """libheif's own files: its examples and its fuzzing corpus."""
    with tarfile.open(tarball) as tar:
        for member in tar.getmembers():
            parts = member.name.split("/")
            if not member.isfile() or not (len(parts) >= 3 and parts[1] in ("examples", "fuzzing")):
                continue
            if not member.name.endswith((".heic", ".heif", ".avif", ".hif")):
                continue
            name = "lib_" + parts[-1]
            with open(path(name), "wb") as f:
                f.write(tar.extractfile(member).read())
            reference(name, 3, "libheif's " + "/".join(parts[1:]))


def main(out_dir, codec_cache):
    global out
    out = out_dir
    os.makedirs(out, exist_ok=True)
    made_fixtures(fetch_photo(os.path.join(out, "photo")))
    library_fixtures(glob.glob(os.path.join(codec_cache, "libheif_*.orig.tar.*"))[0])
    with open(path("heif.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    with open(path("heif_refused.txt"), "w") as f:
        f.write("\n".join(refused) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
