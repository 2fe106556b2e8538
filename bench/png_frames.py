#!/usr/bin/python3
"""Writes one of the PNG benchmark's frames as a 24-bit BMP (its pixel
data are the host's format-0 rows), made with Pillow only:
  cartoon          flat shapes, outlines, gradients, text at several sizes
  screen           a desktop UI: windows, borders, buttons, lists of repeated glyphs
  letterbox        the photo-like frame scaled into black bars above and below
  screen-video     the screen with the photo-like frame playing in a window
  cartoon-grain    the cartoon under film grain (the same grain in all channels)
and the frames near the PNG writer's thresholds, which set them:
  subtitled        the photo-like frame with two lines of subtitles
  screen-video-60  the screen with a video window of 60 % (80 %) of its sides
  screen-video-80
  small-picture    the photo-like frame in 5 % (20 %) of a black frame
  picture-20
  grey-photo       the photo-like frame in grey
  noise-change     fine sensor noise in the top half, coarse in the bottom
  black            a black frame
    png_frames.py KIND WIDTH HEIGHT OUT.bmp"""
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import photo_frame  # noqa: E402

FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"


def font(size):
    return ImageFont.truetype(FONT, size)


def gradient(size, top, bottom):
    """A vertical gradient from colour top to colour bottom."""
    ramp = Image.linear_gradient("L").resize(size)
    return Image.composite(Image.new("RGB", size, bottom), Image.new("RGB", size, top), ramp)


def cartoon(width, height):
    # Drawn at twice the size and scaled down, so edges are smoothed as an
    # animation's renderer would.
    w, h = 2 * width, 2 * height
    s = w / 3840
    picture = gradient((w, h), (90, 160, 235), (200, 230, 255))
    draw = ImageDraw.Draw(picture)
    rng = random.Random(7)
    draw.rectangle((0, int(h * 0.7), w, h), fill=(96, 180, 72))
    draw.ellipse((int(w * 0.75), int(h * 0.08), int(w * 0.9), int(h * 0.08 + w * 0.15)), fill=(255, 220, 60),
                 outline=(40, 30, 20), width=int(8 * s))
    for _ in range(14):
        x, y, r = rng.randrange(w), rng.randrange(int(h * 0.75)), rng.randrange(int(60 * s), int(300 * s))
        colour = tuple(rng.randrange(40, 255) for _ in range(3))
        shape = rng.randrange(3)
        box = (x - r, y - r, x + r, y + r)
        if shape == 0:
            draw.ellipse(box, fill=colour, outline=(20, 20, 20), width=int(10 * s))
        elif shape == 1:
            draw.rectangle(box, fill=colour, outline=(20, 20, 20), width=int(10 * s))
        else:
            draw.polygon([(x, y - r), (x + r, y + r), (x - r, y + r)], fill=colour, outline=(20, 20, 20))
    # A shaded house: a gradient wall under a flat roof.
    wall = gradient((int(700 * s), int(500 * s)), (230, 200, 160), (170, 120, 90))
    picture.paste(wall, (int(w * 0.1), int(h * 0.45)))
    draw.polygon([(int(w * 0.08), int(h * 0.45)), (int(w * 0.1 + 350 * s), int(h * 0.3)),
                  (int(w * 0.12 + 700 * s), int(h * 0.45))], fill=(170, 40, 40), outline=(20, 20, 20))
    y = int(h * 0.05)
    for size in (40, 64, 96, 160):
        draw.text((int(w * 0.05), y), "Mivolet tests, frame 0042", font=font(int(size * s * 2)), fill=(20, 20, 60),
                  stroke_width=max(1, int(3 * s)), stroke_fill=(255, 255, 255))
        y += int(size * s * 2.4)
    return picture.resize((width, height), Image.LANCZOS)


def screen(width, height):
    s = width / 1920
    picture = gradient((width, height), (40, 70, 110), (20, 35, 60))
    draw = ImageDraw.Draw(picture)
    small, title = font(max(8, int(13 * s))), font(max(9, int(15 * s)))
    # Task bar with repeated buttons.
    bar = int(40 * s)
    draw.rectangle((0, height - bar, width, height), fill=(230, 230, 232), outline=(160, 160, 160))
    for i in range(12):
        x = int((8 + i * 150) * s)
        draw.rectangle((x, height - bar + 5, x + int(140 * s), height - 5), fill=(245, 245, 245),
                       outline=(120, 120, 120))
        draw.text((x + 8, height - bar + int(12 * s)), f"Task {i}", font=small, fill=(0, 0, 0))
    # Windows: title bar, menu, a list of file names, scroll bar, borders.
    windows = [(0.03, 0.05, 0.48, 0.85), (0.52, 0.05, 0.97, 0.45), (0.52, 0.5, 0.97, 0.88)]
    for n, (x0, y0, x1, y1) in enumerate(windows):
        box = (int(x0 * width), int(y0 * height), int(x1 * width), int(y1 * height))
        draw.rectangle(box, fill=(250, 250, 250), outline=(90, 90, 90), width=max(1, int(2 * s)))
        t = int(28 * s)
        draw.rectangle((box[0], box[1], box[2], box[1] + t), fill=(0, 90, 180))
        draw.text((box[0] + 10, box[1] + int(6 * s)), f"C:\\out\\clip{n} - Explorer", font=title, fill=(255, 255, 255))
        for k, close in enumerate("_#X"):
            cx = box[2] - int((28 * (3 - k)) * s)
            draw.rectangle((cx, box[1] + 4, cx + int(24 * s), box[1] + t - 4), fill=(210, 210, 210),
                           outline=(60, 60, 60))
            draw.text((cx + int(7 * s), box[1] + int(6 * s)), close, font=small, fill=(0, 0, 0))
        y = box[1] + t + int(6 * s)
        draw.text((box[0] + 10, y), "File   Edit   View   Tools   Help", font=small, fill=(0, 0, 0))
        y += int(24 * s)
        draw.line((box[0], y, box[2], y), fill=(180, 180, 180))
        row = 0
        while y + int(22 * s) < box[3] - 6:
            y += int(4 * s)
            if row % 2:
                draw.rectangle((box[0] + 2, y - 2, box[2] - int(20 * s), y + int(18 * s)), fill=(238, 243, 250))
            draw.rectangle((box[0] + 12, y + 2, box[0] + 12 + int(14 * s), y + 2 + int(14 * s)), fill=(240, 200, 80),
                           outline=(150, 110, 20))
            draw.text((box[0] + 12 + int(22 * s), y), f"clip_{row:04d}.png      1,920 x 1,080      4,073 KB",
                      font=small, fill=(20, 20, 20))
            y += int(18 * s)
            row += 1
        draw.rectangle((box[2] - int(18 * s), box[1] + t, box[2] - 2, box[3] - 2), fill=(225, 225, 225),
                       outline=(170, 170, 170))
    return picture


def letterbox(width, height):
    inner = int(height * 0.75) // 2 * 2
    picture = Image.new("RGB", (width, height), (0, 0, 0))
    picture.paste(photo_frame.photo(width, inner), (0, (height - inner) // 2))
    return picture


def screen_video(width, height, share=0.5):
    picture = screen(width, height)
    w, h = int(width * share) // 2 * 2, int(height * share) // 2 * 2
    x, y = (int(width * 0.04), int(height * 0.2)) if share <= 0.5 else ((width - w) // 2, (height - h) // 2)
    picture.paste(photo_frame.photo(w, h), (x, y))
    return picture


def subtitled(width, height):
    picture = photo_frame.photo(width, height)
    draw = ImageDraw.Draw(picture)
    size = max(8, height * 56 // 1080)
    for i, line in enumerate(["Subtitles over the picture, two lines", "of white text with a black outline"]):
        draw.text((width * 300 // 1920, height * 860 // 1080 + i * size * 5 // 4), line, font=font(size),
                  fill=(255, 255, 255), stroke_width=max(1, size // 18), stroke_fill=(0, 0, 0))
    return picture


def picture_in_black(width, height, area):
    picture = Image.new("RGB", (width, height), (0, 0, 0))
    w, h = int(width * area ** 0.5) // 2 * 2, int(height * area ** 0.5) // 2 * 2
    picture.paste(photo_frame.photo(w, h), ((width - w) // 2, (height - h) // 2))
    return picture


def noise_change(width, height):
    base = photo_frame.photo(width, height).filter(ImageFilter.GaussianBlur(3))
    fine, coarse = [ImageChops.add(base, Image.merge("RGB", [Image.effect_noise((width, height), sigma)
                                                            for _ in range(3)]), offset=-128) for sigma in (3, 16)]
    fine.paste(coarse.crop((0, height // 2, width, height)), (0, height // 2))
    return fine


def cartoon_grain(width, height):
    picture = cartoon(width, height)
    grain = Image.effect_noise((width, height), 10).convert("RGB")
    return ImageChops.add(picture, grain, offset=-128)


KINDS = {
    "cartoon": cartoon, "screen": screen, "letterbox": letterbox, "screen-video": screen_video,
    "cartoon-grain": cartoon_grain, "subtitled": subtitled,
    "screen-video-60": lambda w, h: screen_video(w, h, 0.6), "screen-video-80": lambda w, h: screen_video(w, h, 0.8),
    "small-picture": lambda w, h: picture_in_black(w, h, 0.05), "picture-20": lambda w, h: picture_in_black(w, h, 0.2),
    "grey-photo": lambda w, h: photo_frame.photo(w, h).convert("L").convert("RGB"),
    "noise-change": noise_change, "black": lambda w, h: Image.new("RGB", (w, h)),
}

if __name__ == "__main__":
    kind, w, h, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    KINDS[kind](w, h).save(out, "BMP")
