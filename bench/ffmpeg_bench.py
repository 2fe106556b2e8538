#!/usr/bin/python3
"""FFmpeg -threads 1, natively, on the frames plugin_bench used, against the
writer's figures from plugin_bench's output. Prints a table and one
`bench: NAME ratio=R ...` line per comparison (ratio = writer / FFmpeg ms
per frame; PNG and JPEG must be below 1, PNG on the photo-like frame below
0.2, BMP is printed only). With --reader it also decodes the reader
benchmark's JPEGs and compares the reader's open + close from
reader_bench's output (ratio = reader / FFmpeg, at most 1.25 at 6000x4000).
    ffmpeg_bench.py WORK_DIR PLUGIN_BENCH_OUTPUT [--reps N] [--frames N] [--reps-4k N] [--frames-4k N]
                    [--reader READER_BENCH_OUTPUT PICTURE_DIR]

Per frame = (median time of an N-frame run - median time of a 1-frame run)
/ (N - 1): process start, probing and the first frame's set-up cancel out.
The input is the host's frame as raw top-down BGR (the BMP's bottom-up rows
flipped), looped by the demuxer; the output is an image2 sequence on the
same disk the writer wrote to."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time


def bmp_to_raw(bmp, raw):
    """Top-down BGR without row padding, from a 24-bit bottom-up BMP."""
    with open(bmp, "rb") as f:
        data = f.read()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little")
    height = int.from_bytes(data[22:26], "little", signed=True)
    stride = (width * 3 + 3) & ~3
    rows = [data[offset + y * stride: offset + y * stride + width * 3] for y in range(height)]
    with open(raw, "wb") as f:
        f.write(b"".join(reversed(rows)))
    return width, height


def run(raw, width, height, frames, out_dir, ext, codec_args):
    # New files, the run before's removed unwritten, as on the Wine side.
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    command = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
               "-threads", "1", "-filter_threads", "1",
               "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "bgr24",
               "-s", f"{width}x{height}", "-i", raw,
               "-frames:v", str(frames), "-threads", "1"] + codec_args + \
              ["-f", "image2", os.path.join(out_dir, "out%04d." + ext)]
    start = time.perf_counter()
    subprocess.run(command, check=True)
    elapsed = (time.perf_counter() - start) * 1000
    size = os.path.getsize(os.path.join(out_dir, "out0001." + ext))
    return elapsed, size


def per_frame(raw, width, height, frames, reps, out_dir, ext, codec_args):
    many, one = [], []
    size = 0
    for _ in range(reps):
        t, size = run(raw, width, height, frames, out_dir, ext, codec_args)
        many.append(t)
        t, _ = run(raw, width, height, 1, out_dir, ext, codec_args)
        one.append(t)
    ms = (statistics.median(many) - statistics.median(one)) / (frames - 1)
    return (ms if ms > 0 else float("nan")), size


def nearest_qscale(raw, width, height, out_dir, target_bytes):
    """The mjpeg -q:v (2..31, files shrink as it grows) whose file is nearest target_bytes."""
    best, best_gap = 2, None
    for q in range(2, 32):
        size = run(raw, width, height, 1, out_dir, "jpg", ["-c:v", "mjpeg", "-q:v", str(q)])[1]
        gap = abs(size - target_bytes)
        if best_gap is None or gap < best_gap:
            best, best_gap = q, gap
        if size < target_bytes:
            break
    return best


def bench_lines(path, pattern):
    """The matches of pattern among the `bench:` lines of a program's output."""
    with open(path) as f:
        return [m for m in (re.match(pattern, line) for line in f) if m]


def writer_figures(path):
    """writer ms/frame and bytes per (tag, format) from the writer/floor and
    writer/today lines."""
    pattern = r"^bench: writer/(?:floor|today) (\S+)_(bmp|png|jpeg|tiff|gif|webp) .*writer_ms=([\d.]+) " \
              r".*writer_bytes=(\d+)"
    return {(m.group(1), m.group(2)): (float(m.group(3)), int(m.group(4))) for m in bench_lines(path, pattern)}


def decode_ms(picture, frames, reps, pix_fmt=None):
    """FFmpeg's own decode of one still, -threads 1, as ms per decode: the
    file read again for every frame (-loop 1), into nothing (-f null), as
    the decoder gives it (YUV planes) or converted to pix_fmt."""
    def run_once(n):
        command = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                   "-loop", "1", "-i", picture, "-frames:v", str(n), "-threads", "1", "-filter_threads", "1"] + \
                  (["-pix_fmt", pix_fmt] if pix_fmt else []) + ["-f", "null", "-"]
        start = time.perf_counter()
        subprocess.run(command, check=True)
        return (time.perf_counter() - start) * 1000
    many = [run_once(frames) for _ in range(reps)]
    one = [run_once(1) for _ in range(reps)]
    return (statistics.median(many) - statistics.median(one)) / (frames - 1)


def reader_cases(reader_output, pictures, reps):
    """The reader's JPEG opens against FFmpeg's decode of the same files:
    the target against the decode alone, the decode with its conversion to
    BGRA (what the reader delivers) printed beside it."""
    pattern = r"^bench: reader/library (photo_\S+\.jpg) .*reader_ms=([\d.]+)"
    figures = {m.group(1): float(m.group(2)) for m in bench_lines(reader_output, pattern)}
    print(f"\n== FFmpeg -threads 1 natively, one JPEG decoded per frame, against the reader under Wine ==")
    print(f"{'picture':<30} {'ffmpeg ms':>10} {'+ to bgra':>10} {'reader ms':>10} {'ratio':>7}  target")
    lines = []
    for name in sorted(figures):
        if "orient" in name:
            continue
        ms = decode_ms(os.path.join(pictures, name), 6, reps)
        bgra_ms = decode_ms(os.path.join(pictures, name), 6, reps, "bgra")
        ratio = figures[name] / ms
        large = name.startswith("photo_6000x")
        target = "<= 1.25" if large else "(print only)"
        print(f"{name:<30} {ms:10.2f} {bgra_ms:10.2f} {figures[name]:10.2f} {ratio:7.3f}  {target}")
        verdict = ("target=<=1.25 " + ("met" if ratio <= 1.25 else "missed")) if large else "print-only"
        lines.append(f"bench: reader/ffmpeg {name} ratio={ratio:.3f} {verdict} reader_ms={figures[name]:.2f} "
                     f"ffmpeg_ms={ms:.2f} ffmpeg_bgra_ms={bgra_ms:.2f} reader/ffmpeg_bgra={figures[name] / bgra_ms:.3f}")
    return lines


def main():
    work, output = sys.argv[1], sys.argv[2]
    reader = None
    if "--reader" in sys.argv:
        at = sys.argv.index("--reader")
        reader = sys.argv[at + 1:at + 3]
        del sys.argv[at:at + 3]
    options = dict(zip(sys.argv[3::2], sys.argv[4::2]))
    reps = int(options.get("--reps", 5))
    frames = int(options.get("--frames", 8))
    frames_4k = int(options.get("--frames-4k", 4))
    reps_4k = int(options.get("--reps-4k", 3))
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not installed: FFmpeg comparison skipped")
        return 0
    version = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout.split("\n")[0]
    writer = writer_figures(output)
    out_dir = os.path.join(work, "ffmpeg-out")
    raw = os.path.join(work, "frame.raw")
    print(f"\n== FFmpeg -threads 1, native 64-bit ({version.split(' Copyright')[0]}), "
          f"median ms/frame, against the writer under Wine ==")
    print(f"{'case':<46} {'ffmpeg ms':>10} {'bytes':>10} {'writer ms':>10} {'bytes':>10} "
          f"{'ratio':>7}  target")
    lines = []
    qscales = {}
    for width, height in ((1920, 1080), (3840, 2160)):
        n = frames if width == 1920 else frames_4k
        r = reps if width == 1920 else reps_4k
        for kind in ("photo", "real", "synthetic"):
            bmp = os.path.join(work, f"{kind}_{width}x{height}.bmp")
            tag = f"{width}x{height}_{kind}"
            if not os.path.exists(bmp):
                continue
            bmp_to_raw(bmp, raw)
            # The mjpeg quantiser whose file comes nearest the writer's q75
            # file, found at 1080p and kept for the same frame at 4K.
            if width == 1920 or kind not in qscales:
                target_bytes = writer.get((tag, "jpeg"), (0, 0))[1]
                qscales[kind] = nearest_qscale(raw, width, height, out_dir, target_bytes)
            qscale = qscales[kind]
            cases = [("bmp", "bmp", "", ["-c:v", "bmp"])]
            # FFmpeg's default PNG (no prediction, zlib's default level) at
            # 1080p only: at 4K it alone would take half a minute.
            if width == 1920:
                cases.append(("png", "png", " default (pred none)", ["-c:v", "png"]))
            cases += [
                ("png", "png", " pred up, level 1", ["-c:v", "png", "-pred", "up", "-compression_level", "1"]),
                ("jpeg", "jpg", f" q:v {qscale}, optimal huffman", ["-c:v", "mjpeg", "-q:v", str(qscale)]),
                ("jpeg", "jpg", f" q:v {qscale}, default huffman",
                 ["-c:v", "mjpeg", "-q:v", str(qscale), "-huffman", "default"]),
                # The writer's WebP settings: quality 75, method 2.
                ("webp", "webp", " libwebp q75 method 2",
                 ["-c:v", "libwebp", "-lossless", "0", "-quality", "75", "-compression_level", "2"]),
                ("tiff", "tif", " raw", ["-c:v", "tiff", "-compression_algo", "raw"]),
            ]
            best = {}
            for fmt, ext, label, args in cases:
                ms, size = per_frame(raw, width, height, n, r, out_dir, ext, args)
                w_ms, w_bytes = writer.get((tag, fmt), (float("nan"), 0))
                ratio = w_ms / ms
                name = f"{tag}_{fmt}{label}"
                printed = fmt in ("bmp", "tiff")
                target = "(print only)" if printed else "< 0.2" if fmt == "png" and kind == "photo" else \
                    "<= 1" if fmt == "webp" else "< 1"
                print(f"{name:<46} {ms:10.2f} {size:10d} {w_ms:10.2f} {w_bytes:10d} {ratio:7.3f}  {target}")
                if not printed and (fmt not in best or ms < best[fmt][0]):
                    best[fmt] = (ms, size, label.strip(), ratio)
                if printed:
                    lines.append(f"bench: writer/ffmpeg {tag}_{fmt} ratio={ratio:.3f} print-only "
                                 f"writer_ms={w_ms:.2f} ffmpeg_ms={ms:.2f} ffmpeg_bytes={size}")
            for fmt, (ms, size, label, ratio) in best.items():
                # The writer's own PNG deflate is to be 5x faster on a photo.
                bound = 0.2 if fmt == "png" and kind == "photo" else 1
                met = "met" if ratio < bound or (fmt == "webp" and ratio <= bound) else "missed"
                lines.append(f"bench: writer/ffmpeg {tag}_{fmt} ratio={ratio:.3f} target=<{bound:g} {met} "
                             f"writer_ms={writer[(tag, fmt)][0]:.2f} ffmpeg_ms={ms:.2f} ffmpeg_bytes={size} "
                             f"ffmpeg=\"{label}\" (the faster FFmpeg setting)")
    os.remove(raw)
    shutil.rmtree(out_dir, ignore_errors=True)
    if reader:
        lines += reader_cases(reader[0], reader[1], reps)
    print()
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
