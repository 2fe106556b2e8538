#!/usr/bin/python3
"""Writes a photo-like frame as a 24-bit BMP (whose pixel data are the
host's format-0 rows): a fractal and soft gradients, blurred like a lens,
with sensor-like noise. Pillow only, no external picture.
    photo_frame.py WIDTH HEIGHT OUT.bmp"""
import sys

from PIL import Image, ImageChops, ImageFilter


def photo(width, height):
    size = (width, height)
    fractal = Image.effect_mandelbrot(size, (-2.2, -1.1, 0.9, 1.1), 80)
    fractal = fractal.filter(ImageFilter.GaussianBlur(3))
    ramp = Image.linear_gradient("L").resize(size)
    glow = Image.radial_gradient("L").resize(size)
    r = ImageChops.add(fractal, ramp, scale=2.0)
    g = ImageChops.add(ImageChops.invert(glow), fractal, scale=2.0)
    b = ImageChops.add(ramp.transpose(Image.Transpose.FLIP_LEFT_RIGHT), glow, scale=2.0)
    picture = Image.merge("RGB", (r, g, b)).filter(ImageFilter.GaussianBlur(1.5))
    # Sensor noise: independent per channel, a few levels strong.
    noise = [Image.effect_noise(size, 4 + 2 * i) for i in range(3)]
    channels = [ImageChops.add(c, n, offset=-128) for c, n in zip(picture.split(), noise)]
    return Image.merge("RGB", channels)


if __name__ == "__main__":
    w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    photo(w, h).save(out, "BMP")
