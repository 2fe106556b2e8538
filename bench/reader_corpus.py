#!/usr/bin/python3
"""Opens every test image of some Debian source packages (image libraries'
conformance suites and bug-report files, fetched here, never committed)
through the shipped Kesmond.aui under Wine, one plughost process a file,
and compares what it delivers with Pillow's decode of the same file
(composited over white, turned by its EXIF orientation as Pillow turns it).

    reader_corpus.py WORK_DIR WINE_RUN PLUGHOST_EXE KESMOND_AUI [--jobs N] [--package P ...]

Counts, by format: crashes (the host process died), hangs (no answer in
HANG_SECONDS), refusals of files Pillow reads, size mismatches, colour
mismatches (more than 2 levels), and files both refuse. A GIF of the GIF
test suite that differs from Pillow but matches the suite's own picture of
its first frame counts as the suite's. The list of every
file that is not a match goes to WORK_DIR/corpus-report.txt."""
import argparse
import concurrent.futures
import io
import os
import subprocess
import sys
import time

from PIL import Image, ImageChops, ImageOps

# The reader refuses 2^26 pixels and more; Pillow's bombs are refused by both.
Image.MAX_IMAGE_PIXELS = 1 << 26
PACKAGES = ["tiff", "giflib", "pillow", "gdk-pixbuf", "libwebp", "libpng1.6", "libjpeg-turbo", "imagemagick"]
HANG_SECONDS = 20
TOLERANCE = 2


def fetch(work, packages):
    src = os.path.join(work, "src")
    os.makedirs(src, exist_ok=True)
    for package in packages:
        target = os.path.join(src, package)
        if os.path.isdir(target):
            continue
        cache = os.path.join(work, "cache", package)
        os.makedirs(cache, exist_ok=True)
        sandbox = ["-o", "APT::Sandbox::User=root"] if os.getuid() == 0 else []
        got = subprocess.run(["apt-get", "source", "-qq", *sandbox, "--download-only", package], cwd=cache,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dscs = [f for f in os.listdir(cache) if f.endswith(".dsc")]
        if got.returncode != 0 or not dscs:
            print("corpus: could not fetch %s" % package, file=sys.stderr)
            continue
        subprocess.run(["dpkg-source", "-q", "--no-check", "-x", os.path.join(cache, dscs[0]), target],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return src


def kind_of(head):
    if head[:3] == b"\xff\xd8\xff":
        return "JPEG"
    if head[:8] == b"\x89PNG\r\n\x1a\n":
        return "PNG"
    if head[:4] == b"RIFF" and head[8:12] == b"WEBP":
        return "WebP"
    if head[:6] in (b"GIF87a", b"GIF89a"):
        return "GIF"
    if head[:4] in (b"II*\0", b"MM\0*", b"II+\0", b"MM\0+"):
        return "TIFF"
    if head[:2] == b"BM":
        return "BMP"
    return None


def gather(src):
    files = []
    for root, _, names in os.walk(src):
        for name in names:
            p = os.path.join(root, name)
            try:
                if os.path.islink(p) or os.path.getsize(p) < 8 or os.path.getsize(p) > 64 << 20:
                    continue
                with open(p, "rb") as f:
                    kind = kind_of(f.read(16))
                # An icon's first bytes are a TGA's too: its name decides.
                if not kind and name.lower().endswith((".ico", ".cur")):
                    kind = "ICO"
            except OSError:
                continue
            if kind:
                files.append((kind, p))
    return sorted(files)


def over_white(im):
    if im.mode in ("RGBA", "LA", "PA", "RGBa", "La") or (im.mode == "P" and "transparency" in im.info) or \
            (im.mode in ("L", "RGB") and "transparency" in im.info):
        rgba = im.convert("RGBA")
        white = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        return Image.alpha_composite(white, rgba).convert("RGB")
    if im.mode in ("I;16", "I;16B", "I;16L", "I"):
        # Pillow clips 16-bit grey to 8 bits; scaled, as every viewer shows it.
        return im.point(lambda v: v / 257).convert("L").convert("RGB")
    return im.convert("RGB")


def suite_reference(p):
    """The GIF test suite's own picture of a file's first frame (a .conf
    beside it naming raw RGBA pixels), over white; None without one."""
    conf = os.path.splitext(p)[0] + ".conf"
    if not os.path.exists(conf):
        return None
    fields, section = {}, None
    with open(conf) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line.strip("[]")
            elif "=" in line:
                key, value = (x.strip() for x in line.split("=", 1))
                fields[(section, key)] = value
    first = fields.get(("config", "frames"), "").split(",")[0].strip()
    pixels = fields.get((first, "pixels"))
    if not pixels:
        return None
    size = int(fields[("config", "width")]), int(fields[("config", "height")])
    with open(os.path.join(os.path.dirname(p), pixels), "rb") as f:
        return over_white(Image.frombytes("RGBA", size, f.read()))


def pillow_reference(kind, p):
    """Pillow's picture of the file, or None when Pillow refuses it."""
    try:
        with Image.open(p) as im:
            # Pillow turns a TIFF that libtiff decodes by its tag as it loads
            # it (and leaves the tag, so its EXIF view would turn it again);
            # every other file by its EXIF orientation.
            turned_on_load = kind == "TIFF" and getattr(im, "_tile_orientation", None)
            im.load()
            if not turned_on_load and kind != "GIF":
                im = ImageOps.exif_transpose(im)
            return over_white(im)
    except Exception:   # Pillow's refusal, whatever its reason (bombs included)
        return None


def read_bmp(data):
    with Image.open(io.BytesIO(data)) as im:
        return im.convert("RGB")


def open_with_reader(args, p, out):
    windows = "Z:" + os.path.abspath(p)
    started = time.monotonic()
    try:
        run = subprocess.run([args.wine_run, args.plughost, "import", args.module, windows, "--bmp", "Z:" + out],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired as stopped:
        # Wine holds a crashed process for its debugger: a crash, not a hang.
        if stopped.stderr and b"Unhandled" in stopped.stderr:
            return "crash (held by Wine's debugger)", time.monotonic() - started
        return "hang", time.monotonic() - started
    seconds = time.monotonic() - started
    if run.returncode == 0:
        return "opened", seconds
    if run.returncode == 1:
        return "refused", seconds
    return "crash %d" % run.returncode, seconds


def compare(kind, p, outcome, seconds, out):
    """The verdict on one file, from the reader's outcome and Pillow's decode."""
    if outcome.startswith("crash"):
        return kind, p, "crash", seconds, outcome
    if outcome == "hang":
        return kind, p, "hang", seconds, ""
    reference = pillow_reference(kind, p)
    suite = suite_reference(p) if kind == "GIF" else None
    if outcome == "refused":
        return kind, p, "refused" if reference is not None else "both refuse", seconds, ""
    with open(out, "rb") as f:
        got = read_bmp(f.read())
    os.remove(out)
    if reference is None:
        return kind, p, "Pillow refuses", seconds, ""
    if suite is not None and suite.size == got.size and \
            max(hi for _, hi in ImageChops.difference(got, suite).getextrema()) <= TOLERANCE and \
            (got.size != reference.size or
             max(hi for _, hi in ImageChops.difference(got, reference).getextrema()) > TOLERANCE):
        return kind, p, "suite's", seconds, "differs from Pillow, the suite's own picture matched"
    if got.size != reference.size:
        return kind, p, "size", seconds, "%s vs Pillow %s" % (got.size, reference.size)
    worst = max(hi for _, hi in ImageChops.difference(got, reference).getextrema())
    return kind, p, "match" if worst <= TOLERANCE else "colour", seconds, "worst %d" % worst


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("wine_run")
    parser.add_argument("plughost")
    parser.add_argument("module")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--package", action="append")
    args = parser.parse_args()
    os.makedirs(os.path.join(args.work, "out"), exist_ok=True)
    src = fetch(args.work, args.package or PACKAGES)
    files = gather(src)
    packages = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    print("corpus: %d files from %s" % (len(files), ", ".join(packages)))
    # The reader's runs in parallel; Pillow's decodes after them, in this
    # thread only (its libtiff path duplicates and closes descriptors, which
    # races with the pipes of processes being started).
    outs = [os.path.join(args.work, "out", "%05d.bmp" % i) for i in range(len(files))]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        outcomes_of = list(pool.map(lambda i: open_with_reader(args, files[i][1], outs[i]), range(len(files))))
    results = [compare(kind, p, outcome, seconds, out)
               for (kind, p), (outcome, seconds), out in zip(files, outcomes_of, outs)]
    outcomes = ["match", "suite's", "refused", "size", "colour", "crash", "hang", "both refuse", "Pillow refuses"]
    kinds = sorted({r[0] for r in results})
    print("%-6s %6s " % ("format", "files") + " ".join("%9s" % o[:9] for o in outcomes))
    for kind in kinds + ["all"]:
        rows = [r for r in results if kind in ("all", r[0])]
        print("%-6s %6d " % (kind, len(rows)) + " ".join("%9d" % sum(1 for r in rows if r[2] == o) for o in outcomes))
    slowest = sorted(results, key=lambda r: -r[3])[:5]
    print("slowest plughost runs (process start included): " +
          ", ".join("%.2f s %s" % (r[3], os.path.relpath(r[1], src)) for r in slowest))
    with open(os.path.join(args.work, "corpus-report.txt"), "w") as f:
        for r in sorted(results, key=lambda r: (r[2], r[0], r[1])):
            if r[2] != "match":
                f.write("%-22s %-5s %s %s\n" % (r[2], r[0], os.path.relpath(r[1], src), r[4]))
    print("corpus: every file that is not a match: %s" % os.path.join(args.work, "corpus-report.txt"))
    return 1 if any(r[2] in ("crash", "hang") for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
