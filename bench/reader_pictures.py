#!/usr/bin/python3
"""Writes the reader benchmark's pictures from a photo-like frame
(bench/photo_frame.py), each format as a camera, a browser or an editor
would save it, with Pillow:

    reader_pictures.py PHOTO.bmp OUT_DIR [--gdiplus-formats] [--sideways]

OUT_DIR/photo_WxH.jpg         JPEG q90 4:2:0, baseline
OUT_DIR/photo_WxH_prog.jpg    JPEG q90 4:2:0, progressive
OUT_DIR/photo_WxH.png         PNG RGB, Pillow's default level and filters
OUT_DIR/photo_WxH_rgba.png    PNG RGBA (a soft alpha ramp over the photo)
OUT_DIR/photo_WxH.webp        WebP lossy q80
OUT_DIR/photo_WxH_lossless.webp  WebP lossless (method 0: quick to make)
with --gdiplus-formats also .gif, .tif (uncompressed, _lzw, _deflate) and
.bmp, and with --sideways
photo_WxH_orient6.jpg: the picture stored turned a quarter anticlockwise
with EXIF orientation 6, as a phone held upright stores it.
Files already there are kept."""
import os
import sys

from PIL import Image


def save(picture, path, **options):
    if not os.path.exists(path):
        picture.save(path, **options)


def main():
    photo_path, out = sys.argv[1], sys.argv[2]
    flags = sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    with Image.open(photo_path) as im:
        photo = im.convert("RGB")
    stem = os.path.join(out, "photo_%dx%d" % photo.size)
    save(photo, stem + ".jpg", quality=90, subsampling=2)
    save(photo, stem + "_prog.jpg", quality=90, subsampling=2, progressive=True)
    save(photo, stem + ".png")
    rgba = photo.convert("RGBA")
    rgba.putalpha(Image.linear_gradient("L").resize(photo.size).point(lambda a: 64 + a * 3 // 4))
    save(rgba, stem + "_rgba.png")
    save(photo, stem + ".webp", quality=80)
    save(photo, stem + "_lossless.webp", lossless=True, method=0)
    if "--gdiplus-formats" in flags:
        save(photo.quantize(256), stem + ".gif")
        save(photo, stem + ".tif")
        save(photo, stem + "_lzw.tif", compression="tiff_lzw")
        save(photo, stem + "_deflate.tif", compression="tiff_adobe_deflate")
        save(photo, stem + ".bmp")
    if "--sideways" in flags:
        exif = Image.Exif()
        exif[0x0112] = 6
        save(photo.transpose(Image.Transpose.ROTATE_90), stem + "_orient6.jpg", quality=90, subsampling=2,
             exif=exif.tobytes())


if __name__ == "__main__":
    main()
