"""Fetches and prepares the PNG writer's bench corpus of real content that
nobody on the team made, into WORK (never committed):
  - photos: the twelve photographs of mate-backgrounds (nature/), scaled
    to cover a 1920x1080 and a 3840x2160 timeline;
  - video: frames of the real videos in opencv-doc's examples (an animated
    film trailer, a street camera, a tree in the wind), decoded with FFmpeg
    and fitted into 1080p and 4K as a timeline would (upscaled, pillarboxed);
  - art: illustrations of plasma-workspace-wallpapers (a painted, anime-like
    landscape, a soft gradient, two flat vector pictures), scaled to cover;
  - screen: real application windows under Xvfb at 1920x1080 (Wine's
    notepad and regedit, xedit, xman, xcalc, xclock), captured by ImageMagick;
  - title: flat title cards, text on one colour, rendered by ImageMagick.
Each clip is a few frames (a still is one frame held, a video its
consecutive frames) as 24-bit BMPs, listed in WORK/manifest.txt as
  CLASS NAME FRAMES FILE...
    png_corpus.py WORK [--frames N]"""
import argparse
import glob
import os
import subprocess
import sys
import time

from PIL import Image

SIZES = [(1920, 1080), (3840, 2160)]
PHOTOS = "./usr/share/backgrounds/mate/nature/"
VIDEOS = [("megamind", "Megamind.avi", 8.0), ("street", "vtest.avi", 20.0), ("tree", "tree.avi", 2.0)]
VIDEO_DIR = "./usr/share/doc/opencv-doc/examples/data/"
ART = [("anime-landscape", "SafeLanding/contents/images/5120x2880.jpg"),
       ("soft-gradient", "PastelHills/contents/images/3200x2000.jpg"),
       ("flat-honeywave", "Honeywave/contents/images/5120x2880.jpg"),
       ("flat-shell", "Shell/contents/images/5120x2880.jpg")]
ART_DIR = "./usr/share/wallpapers/"


def run(*command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def package(work, name, members):
    """Extracts members (paths or a folder) of Debian package name; the root."""
    debs = os.path.join(work, "debs")
    os.makedirs(debs, exist_ok=True)
    if not glob.glob(os.path.join(debs, name + "_*.deb")):
        run("apt-get", "download", "-qq", name, cwd=debs, stderr=subprocess.DEVNULL)
    deb = glob.glob(os.path.join(debs, name + "_*.deb"))[0]
    root = os.path.join(work, "root", name)
    os.makedirs(root, exist_ok=True)
    tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
    run("tar", "-x", "-C", root, "--wildcards", *members, stdin=tar.stdout)
    tar.wait()
    return root


def cover(picture, size):
    """Scaled to fill size, the middle kept, as a still on a timeline."""
    width, height = size
    scale = max(width / picture.width, height / picture.height)
    scaled = picture.resize((max(width, round(picture.width * scale)), max(height, round(picture.height * scale))),
                            Image.LANCZOS)
    left, top = (scaled.width - width) // 2, (scaled.height - height) // 2
    return scaled.crop((left, top, left + width, top + height))


def still(out, manifest, kind, name, picture, frames):
    for width, height in SIZES if kind != "screen" else SIZES[:1]:
        path = os.path.join(out, f"{kind}-{name}-{width}x{height}.bmp")
        if not os.path.exists(path):
            cover(picture.convert("RGB"), (width, height)).save(path)
        manifest.append(f"{kind} {name}-{width}x{height} {frames} " + " ".join([path] * frames))


def videos(work, out, manifest, frames):
    root = package(work, "opencv-doc", [VIDEO_DIR + name for _, name, _ in VIDEOS])
    for name, file, start in VIDEOS:
        for width, height in SIZES:
            stem = os.path.join(out, f"video-{name}-{width}x{height}")
            paths = [f"{stem}_{i + 1:02d}.bmp" for i in range(frames)]
            if not all(os.path.exists(p) for p in paths):
                run("ffmpeg", "-loglevel", "error", "-y", "-ss", str(start), "-i", os.path.join(root, VIDEO_DIR, file),
                    "-vf", f"scale=-2:{height}:flags=bicubic,pad={width}:{height}:(ow-iw)/2:(oh-ih)/2",
                    "-frames:v", str(frames), "-pix_fmt", "bgr24", f"{stem}_%02d.bmp")
            manifest.append(f"video {name}-{width}x{height} {frames} " + " ".join(paths))


# Each screen: the programs it shows, each with its arguments.
SCREENS = [
    ("wine-notepad-xcalc", [["wine", "notepad", "README"], ["xcalc", "-geometry", "300x420+1500+80"]]),
    ("xedit-xman-xclock", [["xedit", "-geometry", "1100x900+20+20", "SOURCE"],
                           ["xman", "-geometry", "600x500+1200+60"], ["xclock", "-geometry", "300x300+1500+700"]]),
    ("wine-regedit", [["wine", "regedit"], ["xcalc", "-geometry", "300x420+1550+600"]]),
]


def screens(work, out, manifest, frames, readme, source):
    shots = {}
    for name, _ in SCREENS:
        shots[name] = os.path.join(out, f"screen-{name}.png")
    if not all(os.path.exists(p) for p in shots.values()):
        prefix = os.path.join(work, "wineprefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        for name, programs in SCREENS:
            display = ":" + str(90 + SCREENS.index((name, programs)))
            xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                    stderr=subprocess.DEVNULL)
            time.sleep(1.5)
            env["DISPLAY"] = display
            started = []
            for program in programs:
                # Wine's programs take a Windows path; Z: is the Unix root.
                wine_readme = "Z:" + readme.replace("/", "\\")
                program = [(wine_readme if program[0] == "wine" else readme) if a == "README" else
                           source if a == "SOURCE" else a for a in program]
                started.append(subprocess.Popen(program, env=env, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL))
            time.sleep(12 if any(p[0] == "wine" for p in programs) else 4)
            run("import-im6.q16", "-display", display, "-window", "root", shots[name])
            for p in started:
                p.terminate()
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            xvfb.terminate()
            xvfb.wait()
    for name, path in shots.items():
        still(out, manifest, "screen", name, Image.open(path), frames)


TITLES = [("title-dark", "#101828", "white", "Chapter One"), ("title-light", "#f4efe6", "#202020", "The End")]


def titles(out, manifest, frames):
    for name, background, colour, text in TITLES:
        path = os.path.join(out, f"{name}.png")
        if not os.path.exists(path):
            run("convert-im6.q16", "-size", "3840x2160", f"xc:{background}", "-font", "DejaVu-Sans", "-pointsize",
                "220", "-fill", colour, "-gravity", "center", "-annotate", "0", text, path)
        still(out, manifest, "title", name, Image.open(path), frames)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("--frames", type=int, default=10)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    out = os.path.join(work, "frames")
    os.makedirs(out, exist_ok=True)
    manifest = []
    root = package(work, "mate-backgrounds", [PHOTOS + "*.jpg"])
    for path in sorted(glob.glob(os.path.join(root, PHOTOS, "*.jpg"))):
        still(out, manifest, "photo", os.path.basename(path)[:-4].lower(), Image.open(path), args.frames)
    videos(work, out, manifest, args.frames)
    root = package(work, "plasma-workspace-wallpapers", [ART_DIR + path for _, path in ART])
    for name, path in ART:
        still(out, manifest, "art", name, Image.open(os.path.join(root, ART_DIR, path)), args.frames)
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(here)
    screens(work, out, manifest, args.frames, os.path.join(repo, "README.md"),
            os.path.join(repo, "writer", "deflate", "png_fast_deflate.cpp"))
    titles(out, manifest, args.frames)
    with open(os.path.join(work, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    print(f"png_corpus: {len(manifest)} clips in {work}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
