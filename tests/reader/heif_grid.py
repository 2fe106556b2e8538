#!/usr/bin/python3
"""A grid HEIC as phones write them (heif-enc 1.15 writes none): a picture
cut into tiles, each coded by heif-enc on its own, the tiles' HEVC data and
decoder configurations put into one file under a 'grid' primary item that
names them in row order through a 'dimg' reference.

    heif_grid.py SOURCE.png COLUMNS ROWS OUT.heic WORK_DIR
"""
import os
import struct
import subprocess
import sys

from PIL import Image


def boxes(data, start=0, end=None):
    """(type, payload start, box end) of each box in data[start:end]."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        yield kind, at + header, at + size
        at += size


def child(data, start, end, kind):
    for k, s, e in boxes(data, start, end):
        if k == kind:
            return s, e
    raise ValueError("no %s box" % kind)


def tile_parts(data):
    """The hvcC box and the coded bytes of a one-picture HEIC."""
    meta_start, meta_end = child(data, 0, None, b"meta")
    meta_start += 4                              # full box: version and flags
    pitm_start, _ = child(data, meta_start, meta_end, b"pitm")
    primary = struct.unpack(">H", data[pitm_start + 4:pitm_start + 6])[0]
    iprp_start, iprp_end = child(data, meta_start, meta_end, b"iprp")
    ipco_start, ipco_end = child(data, iprp_start, iprp_end, b"ipco")
    hvcc_start, hvcc_end = child(data, ipco_start, ipco_end, b"hvcC")
    hvcc = data[hvcc_start - 8:hvcc_end]
    iloc_start, _ = child(data, meta_start, meta_end, b"iloc")
    version = data[iloc_start]
    at = iloc_start + 4
    sizes = struct.unpack(">H", data[at:at + 2])[0]
    offset_size, length_size, base_size = sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15
    index_size = sizes & 15 if version in (1, 2) else 0
    at += 2

    def read(n):
        nonlocal at
        value = int.from_bytes(data[at:at + n], "big") if n else 0
        at += n
        return value

    count = read(2 if version < 2 else 4)
    for _ in range(count):
        item = read(2 if version < 2 else 4)
        if version in (1, 2):
            read(2)                              # construction method
        read(2)                                  # data reference index
        base = read(base_size)
        extents = []
        for _ in range(read(2)):
            read(index_size)
            offset = read(offset_size)
            length = read(length_size)
            extents.append(data[base + offset:base + offset + length])
        if item == primary:
            return hvcc, b"".join(extents)
    raise ValueError("no location for the primary item")


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def infe(item, kind, hidden=False):
    return full_box(b"infe", 2, 1 if hidden else 0, struct.pack(">HH4s", item, 0, kind) + b"\x00")


def ispe(width, height):
    return full_box(b"ispe", 0, 0, struct.pack(">II", width, height))


def grid_file(width, height, tile_width, tile_height, columns, rows, tiles):
    """The file's bytes: item 1 the grid, items 2.. the tiles in row order."""
    count = len(tiles)
    descriptor = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)
    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")
    hdlr = full_box(b"hdlr", 0, 0, struct.pack(">I4s", 0, b"pict") + bytes(12) + b"\x00")
    pitm = full_box(b"pitm", 0, 0, struct.pack(">H", 1))
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", count + 1) + infe(1, b"grid") +
                    b"".join(infe(2 + i, b"hvc1", hidden=True) for i in range(count)))
    iref = full_box(b"iref", 0, 0, box(b"dimg", struct.pack(">HH", 1, count) +
                                       b"".join(struct.pack(">H", 2 + i) for i in range(count))))
    # Properties: 1 the grid's size, 2 a tile's size, 3.. each tile's hvcC.
    ipco = box(b"ipco", ispe(width, height) + ispe(tile_width, tile_height) + b"".join(h for h, _ in tiles))
    associations = struct.pack(">HB", 1, 1) + bytes([1])
    for i in range(count):
        associations += struct.pack(">HB", 2 + i, 2) + bytes([0x80 | (3 + i), 2])
    ipma = full_box(b"ipma", 0, 0, struct.pack(">I", count + 1) + associations)
    iprp = box(b"iprp", ipco + ipma)
    payloads = [descriptor] + [coded for _, coded in tiles]

    def iloc(mdat_payload_at):
        entries = b""
        at = mdat_payload_at
        for i, payload in enumerate(payloads):
            entries += struct.pack(">HHH", 1 + i, 0, 1)   # item, data reference, one extent
            entries += struct.pack(">II", at, len(payload))
            at += len(payload)
        return full_box(b"iloc", 0, 0, struct.pack(">HH", 0x4400, len(payloads)) + entries)

    def meta(mdat_payload_at):
        return full_box(b"meta", 0, 0, hdlr + pitm + iinf + iref + iprp + iloc(mdat_payload_at))

    head = len(ftyp) + len(meta(0)) + 8
    mdat = box(b"mdat", b"".join(payloads))
    return ftyp + meta(head) + mdat


def write_grid(source, columns, rows, out_file, work):
    with Image.open(source) as im:
        im.load()
        picture = im.convert("RGB")
    width, height = picture.size
    tile_width, tile_height = width // columns, height // rows
    tiles = []
    for row in range(rows):
        for column in range(columns):
            name = os.path.join(work, "grid_tile_%d_%d" % (row, column))
            picture.crop((column * tile_width, row * tile_height, (column + 1) * tile_width,
                          (row + 1) * tile_height)).save(name + ".png")
            subprocess.run(["heif-enc", "-q", "80", name + ".png", "-o", name + ".heic"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(name + ".heic", "rb") as f:
                tiles.append(tile_parts(f.read()))
            os.remove(name + ".png")
            os.remove(name + ".heic")
    with open(out_file, "wb") as f:
        f.write(grid_file(tile_width * columns, tile_height * rows, tile_width, tile_height, columns, rows, tiles))


if __name__ == "__main__":
    write_grid(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5])
