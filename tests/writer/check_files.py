"""Decodes what the writer's Wine tests wrote, with Pillow and Debian's
strict validators (pngcheck, djpeg, tiffinfo, gifsicle, dwebp), and
compares it against the host's own rows: exact pixels for BMP, PNG, TIFF
and WebP at quality 100, close for JPEG and lossy WebP, for GIF well above
the fixed palette the writer used before; the data kind each extension gives; the JPEG
quantisation tables and chroma sampling for each quality; JPEG PSNR against
the platform's; the chroma error of red text on blue either side of 90.
    check_files.py OUTPUT_DIR    (the writer-files folder of the tests)"""
import io
import math
import os
import re
import shutil
import subprocess
import sys

from PIL import Image, ImageChops, ImageStat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pattern  # noqa: E402

# A JPEG loses no more than libjpeg's own encode of the frame at the
# writer's default settings (quality 75, 4:2:0), by Pillow: mean absolute
# error of each channel at most this much above it.
JPEG_EXTRA_ERROR = 1.0
# GIF frames take a palette fitted to each frame, with error diffusion: at
# least this much PSNR above the 6 x 7 x 6 palette the writer used before,
# at its best (each pixel its nearest colour there, by Pillow), and the
# mean of each channel kept within this many levels (diffusion moves error,
# it does not make it; a little is lost at the edges and where it clamps)
# wherever the picture is 4 x 4 or larger.
GIF_GAIN_DB = 3.0
GIF_MEAN_ERROR = 2.0
# A lossy WebP loses no more than libwebp's own encode of the frame with the
# writer's settings (Pillow's, the same quality and the writer's method), by
# Pillow: mean absolute error of each channel at most this much above it.
WEBP_EXTRA_ERROR = 1.0
WEBP_METHOD = 2
# From this quality up the writer's WebP is lossless.
WEBP_LOSSLESS_QUALITY = 100
# Ours may be this much worse than the platform's JPEG at the same quality.
PSNR_MARGIN_DB = 0.5
# The writer keeps whole chroma (4:4:4) from this quality up.
FULL_CHROMA_QUALITY = 90
# Red text on blue at quality 90 (4:4:4) has at most this share of the
# chroma error at 89 (4:2:0), against the frame.
CHROMA_GAIN = 0.5

# The rows of WriterFiles.ExtensionChoosesTheDataKind, in its order.
KINDS = [
    (".bmp", "BMP"), (".BMP", "BMP"), (".png", "PNG"), (".PNG", "PNG"),
    (".jpg", "JPEG"), (".JPG", "JPEG"), (".jpeg", "JPEG"), (".JPEG", "JPEG"),
    (".tif", "TIFF"), (".tiff", "TIFF"), (".TIF", "TIFF"), (".gif", "GIF"), (".GIF", "GIF"),
    (".webp", "WEBP"), (".WEBP", "WEBP"), (".web", "BMP"),
    (".jpe", "BMP"), (".jfif", "BMP"), (".tga", "BMP"),
    (".jpg2", "BMP"), (".pn", "BMP"), ("", "BMP"),
]
FORMATS = [".bmp", ".png", ".jpg", ".tif", ".gif", ".webp"]
# The writer's quality unless a test sets another.
DEFAULT_QUALITY = 75

# The standard tables of the JPEG standard's annex K, in natural order.
LUMA_TABLE = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
]
CHROMA_TABLE = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
] + [99] * 32

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def scaled_table(table, quality):
    """The table at quality 0..100 by the standard scaling, 0 taken as 1,
    values kept within baseline's 1..255."""
    quality = min(max(quality, 1), 100)
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [min(max((q * scale + 50) // 100, 1), 255) for q in table]


def kind_of(path):
    ext = os.path.splitext(path)[1].lower()
    return {".bmp": "exact", ".png": "exact", ".tif": "exact", ".tiff": "exact",
            ".jpg": "jpeg", ".jpeg": "jpeg", ".gif": "gif", ".webp": "webp"}.get(ext, "exact")


def fixed_palette(want):
    """want on the 6 x 7 x 6 palette, each pixel its nearest colour."""
    levels = [(r * 255 // 5, g * 255 // 6, b * 255 // 5) for r in range(6) for g in range(7) for b in range(6)]
    palette = Image.new("P", (1, 1))
    palette.putpalette([v for colour in levels for v in colour] + [0] * (768 - 3 * len(levels)))
    return want.quantize(palette=palette, dither=Image.Dither.NONE).convert("RGB")


def lossy_reference(want, kind, quality):
    """The frame through the library's own encoder at quality, decoded."""
    reference = io.BytesIO()
    if kind == "webp":
        want.save(reference, "WEBP", quality=quality, method=WEBP_METHOD)
    else:
        want.save(reference, "JPEG", quality=quality, subsampling=2)
    with Image.open(reference) as im:
        return im.convert("RGB")


def compare(path, got, want, kind, quality=DEFAULT_QUALITY):
    """got and want are RGB images of one size; quality is the lossy
    formats' setting."""
    diff = ImageChops.difference(got, want)
    if kind == "exact":
        box = diff.getbbox()
        if box is not None:
            x, y = box[0], box[1]
            fail(f"{path}: pixel {(x, y)} is {got.getpixel((x, y))}, want {want.getpixel((x, y))}")
        return
    if kind == "gif":
        ours, fixed = psnr(got, want), psnr(fixed_palette(want), want)
        means = [abs(a - b) for a, b in zip(ImageStat.Stat(got).mean, ImageStat.Stat(want).mean)]
        tiled = got.size[0] >= 4 and got.size[1] >= 4
        if ours < fixed + GIF_GAIN_DB or (tiled and max(means) > GIF_MEAN_ERROR):
            fail(f"{path}: PSNR {ours:.2f} dB, the fixed palette's {fixed:.2f} dB; mean shift {max(means):.2f}")
        return
    reference_diff = ImageChops.difference(lossy_reference(want, kind, quality), want)
    error = sum(ImageStat.Stat(diff).mean) / 3
    reference_error = sum(ImageStat.Stat(reference_diff).mean) / 3
    extra = WEBP_EXTRA_ERROR if kind == "webp" else JPEG_EXTRA_ERROR
    if error > reference_error + extra:
        fail(f"{path}: mean error {error:.2f}, the library's own {reference_error:.2f}")
    # Upright: the top and bottom rows must be nearer their own reference
    # than each other's.
    width, height = got.size
    if height > 1:
        def row(im, y):
            return im.crop((0, y, width, y + 1))
        def distance(a, b):
            return sum(ImageStat.Stat(ImageChops.difference(a, b)).sum)
        top = row(got, 0)
        if distance(top, row(want, 0)) > distance(top, row(want, height - 1)):
            fail(f"{path}: picture is upside down")


def decoded(path, size):
    try:
        with Image.open(path) as im:
            im.load()
            if im.size != size:
                fail(f"{path}: size {im.size}, want {size}")
                return None
            return im.convert("RGB")
    except Exception as error:  # noqa: BLE001 - any decoder complaint is a failure
        fail(f"{path}: {error}")
        return None


def check_picture(path, width, height, frame):
    """A frame of the test pattern, judged by the file's kind."""
    got = decoded(path, (width, height))
    if got is None:
        return
    want = Image.new("RGB", (width, height))
    want.putdata(pattern.picture(frame, width, height))
    compare(path, got, want, kind_of(path))


def frame_of_rows(path, width, height):
    """The host's format-0 rows, read by Pillow's raw decoder: BGR, rows
    padded to 4 bytes, bottom row first."""
    stride = (width * 3 + 3) & ~3
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != stride * height:
        fail(f"{path}: {len(data)} bytes, want {stride * height}")
        return None
    return Image.frombuffer("RGB", (width, height), data, "raw", "BGR", stride, -1)


def validate(path):
    """The strict validator of the file's format accepts it without a word."""
    ext = os.path.splitext(path)[1].lower()
    command = {".png": ["pngcheck", "-q", path],
               ".jpg": ["djpeg", "-outfile", os.devnull, path],
               ".jpeg": ["djpeg", "-outfile", os.devnull, path],
               ".tif": ["tiffinfo", path],
               ".gif": ["gifsicle", "--info", "-o", os.devnull, path],
               ".webp": ["dwebp", "-quiet", path, "-o", os.devnull]}.get(ext)
    if command is None:
        return 0
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    noise = result.stderr.strip()
    if command[0] == "pngcheck":
        noise = (noise + result.stdout).strip()     # -q prints only errors
    if result.returncode != 0 or noise:
        fail(f"{path}: {command[0]} says {result.returncode}: {noise}")
    return 1


# The host rows a picture's files were made from: <stem>_NNNN.rows, the
# stem holding the picture's size as WIDTHxHEIGHT.
ROWS_NAME = r"(.*?(\d+)x(\d+))_(\d{4})\.rows"


def check_pixels(folder, formats=FORMATS, rows_name=ROWS_NAME):
    """Every file of formats beside rows in folder, decoded against them
    and validated; the number of pictures. A file whose rows cannot be read
    is still decoded and validated."""
    pictures = 0
    for name in sorted(os.listdir(folder)):
        match = re.fullmatch(rows_name, name)
        if not match:
            continue
        width, height = int(match.group(2)), int(match.group(3))
        want = frame_of_rows(os.path.join(folder, name), width, height)
        stem = name[: -len(".rows")]
        for ext in formats:
            path = os.path.join(folder, stem + ext)
            if not os.path.exists(path):
                fail(f"{path} is missing")
                continue
            got = decoded(path, (width, height))
            if want is not None and got is not None:
                compare(path, got, want, kind_of(path))
            validate(path)
        pictures += 1
    if pictures == 0:
        fail(f"{folder}: no pictures")
    return pictures


def check_padding(folder):
    for name in sorted(os.listdir(folder)):
        match = re.fullmatch(r"pad(\d+)_000[01]\.(\w+)", name)
        if match:
            check_picture(os.path.join(folder, name), int(match.group(1)), 5, 7)
            validate(os.path.join(folder, name))


def check_quality(folder):
    expected = {f"q{q}_0000.jpg": q for q in (0, 1, 50, 75, 88, 89, 90, 91, 95, 99, 100)}
    expected.update({f"once_{i:04d}.JPEG": 30 for i in range(3)})
    for name, quality in expected.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            fail(f"{path} is missing")
            continue
        with Image.open(path) as im:
            tables = im.quantization
            layers = im.layers
            sampling = im.layer
        want = {0: scaled_table(LUMA_TABLE, quality), 1: scaled_table(CHROMA_TABLE, quality)}
        got = {k: list(v) for k, v in tables.items()}
        if got != want:
            fail(f"{path}: tables {got}, want those of quality {quality}: {want}")
        # Below 90 4:2:0 (luma sampled 2x2, each chroma 1x1); from 90 4:4:4.
        luma = (1, 1) if quality >= FULL_CHROMA_QUALITY else (2, 2)
        if layers != 3 or [(h, v) for _, h, v, _ in sampling] != [luma, (1, 1), (1, 1)]:
            fail(f"{path}: quality {quality}, sampling {sampling}")
        validate(path)


def chroma_error(got, want):
    """Mean absolute error of Cb and Cr together, in Pillow's YCbCr."""
    diff = ImageChops.difference(got.convert("YCbCr"), want.convert("YCbCr"))
    return sum(ImageStat.Stat(diff).mean[1:]) / 2


def check_chroma(folder):
    width, height = 320, 120
    want = frame_of_rows(os.path.join(folder, "frame.rows"), width, height)
    halved = decoded(os.path.join(folder, "q89_0000.jpg"), (width, height))
    whole = decoded(os.path.join(folder, "q90_0000.jpg"), (width, height))
    if want is None or halved is None or whole is None:
        return
    a, b = chroma_error(halved, want), chroma_error(whole, want)
    print(f"chroma error, red text on blue: quality 89 (4:2:0) {a:.2f}, quality 90 (4:4:4) {b:.2f}")
    if b > a * CHROMA_GAIN:
        fail(f"{folder}: chroma error at 90 is {b:.2f}, not below {CHROMA_GAIN} x 89's {a:.2f}")


def psnr(got, want):
    histogram = ImageChops.difference(got, want).histogram()
    squared = sum(count * (value % 256) ** 2 for value, count in enumerate(histogram))
    mse = squared / (got.size[0] * got.size[1] * 3)
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


def check_psnr(folder):
    for name in ("photo", "pattern"):
        base = os.path.join(folder, name)
        with Image.open(base + ".gdiplus.jpg") as im:
            width, height = im.size
        want = frame_of_rows(base + ".rows", width, height)
        ours = decoded(base + "_0000.jpg", (width, height))
        theirs = decoded(base + ".gdiplus.jpg", (width, height))
        if want is None or ours is None or theirs is None:
            continue
        a, b = psnr(ours, want), psnr(theirs, want)
        print(f"psnr {name}: ours {a:.2f} dB, platform's {b:.2f} dB")
        if a < b - PSNR_MARGIN_DB:
            fail(f"{base}_0000.jpg: PSNR {a:.2f} dB, the platform's {b:.2f} dB")


def check_kinds(folder):
    for row, (ext, kind) in enumerate(KINDS):
        for frame in range(2):
            path = os.path.join(folder, f"row{row}_{frame:04d}{ext}")
            if not os.path.exists(path):
                fail(f"{path} is missing")
                continue
            with Image.open(path) as im:
                if im.format != kind:
                    fail(f"{path}: Pillow reads {im.format}, want {kind}")
            want_kind = {"BMP": "exact", "PNG": "exact", "TIFF": "exact", "JPEG": "jpeg", "GIF": "gif",
                         "WEBP": "webp"}[kind]
            got = decoded(path, (4, 3))
            if got is not None:
                want = Image.new("RGB", (4, 3))
                want.putdata(pattern.picture(frame, 4, 3))
                compare(path, got, want, want_kind)


def check_webp(folder):
    """Every quality: lossy (VP8) within the bound below 100, lossless
    (VP8L) and exact at 100; dwebp decodes each without a word."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".rows"))
    if len(names) < 16:
        fail(f"{folder}: {len(names)} WebP frames, want 16")
    for name in names:
        match = re.fullmatch(r"\w+_q(\d+)_(\d+)x(\d+)_0000\.rows", name)
        if not match:
            fail(f"{folder}/{name}: unexpected")
            continue
        quality, width, height = (int(g) for g in match.groups())
        path = os.path.join(folder, name[: -len(".rows")] + ".webp")
        want = frame_of_rows(os.path.join(folder, name), width, height)
        got = decoded(path, (width, height))
        if want is None or got is None:
            continue
        with open(path, "rb") as f:
            chunk = f.read(16)[12:16]
        lossless = quality >= WEBP_LOSSLESS_QUALITY
        if chunk != (b"VP8L" if lossless else b"VP8 "):
            fail(f"{path}: first chunk {chunk!r} at quality {quality}")
        compare(path, got, want, "exact" if lossless else "webp", quality)
        validate(path)


def check_other_readers(folder):
    """ImageMagick names the format and size of every TIFF, GIF and WebP of
    a two-frame picture, and FFmpeg (where installed) reads each as a
    sequence of two frames of that size, the TIFFs exactly."""
    for ext, kind in ((".tif", "TIFF"), (".gif", "GIF"), (".webp", "WEBP")):
        first = os.path.join(folder, "w641x37_0000" + ext)
        result = subprocess.run(["identify", "-format", "%m %w %h\\n", first], capture_output=True, text=True,
                                check=False)
        if result.returncode != 0 or result.stdout.split() != [kind, "641", "37"]:
            fail(f"{first}: ImageMagick says {result.returncode} {result.stdout!r} {result.stderr!r}")
        if shutil.which("ffmpeg") is None:
            continue
        # FFmpeg's sequence reader does not know GIF by its extension.
        codec = ["-c:v", "gif"] if ext == ".gif" else []
        result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "image2"] + codec +
                                ["-i", os.path.join(folder, "w641x37_%04d" + ext),
                                 "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=False)
        if result.returncode != 0 or len(result.stdout) != 2 * 641 * 37 * 3:
            fail(f"{first}: FFmpeg read {len(result.stdout)} bytes of the sequence, said {result.stderr[-200:]!r}")
        elif ext == ".tif":
            frames = [frame_of_rows(os.path.join(folder, f"w641x37_{i:04d}.rows"), 641, 37) for i in range(2)]
            if None not in frames and result.stdout != b"".join(f.tobytes() for f in frames):
                fail(f"{first}: FFmpeg's pixels of the TIFF sequence differ from the frames")


def main():
    root = sys.argv[1]
    pictures = check_pixels(os.path.join(root, "pixels"))
    check_other_readers(os.path.join(root, "pixels"))
    check_padding(os.path.join(root, "padding"))
    check_quality(os.path.join(root, "quality"))
    check_psnr(os.path.join(root, "psnr"))
    check_chroma(os.path.join(root, "chroma"))
    check_kinds(os.path.join(root, "kinds"))
    check_webp(os.path.join(root, "webp"))
    print(f"check_files: {pictures} pictures in {len(FORMATS)} formats, {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
