#!/usr/bin/env python3
"""Draws the application's icon files: a violet disc on a transparent square.

The disc is the same one the tray draws in code (radius 14 of 32 with a two-pixel
fringe that fades out at the rim), scaled to each size and computed in single
precision so the 32 x 32 image matches the tray's pixels exactly. Only the standard
library is used, and the output is byte-for-byte reproducible.

    make_icons.py                 write the files into icons/ next to this repository
    make_icons.py --output-dir D  write them into D
    make_icons.py --check         exit 1 if the files in the output folder differ
"""

import argparse
import math
import pathlib
import struct
import sys
import zlib

VIOLET = (139, 92, 246)


def to_f32(value):
    """Rounds a Python float to the nearest single-precision value."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def disc_alpha(distance_squared, size):
    scale = size / 32.0
    solid_radius = 14.0 * scale
    outer_radius = 16.0 * scale
    # 1 / fringe width; a power of two for every size drawn here, so exact in float.
    inverse_fringe = 16.0 / size
    distance = to_f32(math.sqrt(distance_squared))
    if distance < solid_radius:
        return 255
    if distance < outer_radius:
        t = to_f32(to_f32(to_f32(outer_radius - distance) * inverse_fringe) * 255.0)
        return max(0, min(255, int(t)))
    return 0


def draw_disc(size):
    """Returns size x size RGBA bytes, row 0 at the top."""
    centre = size // 2
    alpha_by_distance = {}
    pixels = bytearray()
    for y in range(size):
        dy = (y - centre) + 0.5
        for x in range(size):
            dx = (x - centre) + 0.5
            distance_squared = to_f32(dx * dx + dy * dy)
            alpha = alpha_by_distance.get(distance_squared)
            if alpha is None:
                alpha = disc_alpha(distance_squared, size)
                alpha_by_distance[distance_squared] = alpha
            pixels += bytes(VIOLET + (alpha,)) if alpha else b"\0\0\0\0"
    return bytes(pixels)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(size, rgba):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    stride = size * 4
    scanlines = b"".join(b"\0" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(scanlines, 9)) + png_chunk(b"IEND", b""))


def encode_ico(images):
    """images: list of (size, png bytes), stored in the given order as PNG entries."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, png in images:
        dimension = 0 if size == 256 else size  # 0 stands for 256 in the directory
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return directory + entries + b"".join(png for _, png in images)


def encode_icns(entries):
    """entries: list of (four-character type, png bytes)."""
    body = b"".join(kind + struct.pack(">I", len(png) + 8) + png for kind, png in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def build_files():
    pngs = {size: encode_png(size, draw_disc(size)) for size in (16, 32, 64, 128, 256)}
    return {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        # The first image doubles as the default window icon, so 16 comes first.
        "icon.ico": encode_ico([(16, pngs[16]), (32, pngs[32]), (128, pngs[128]), (256, pngs[256])]),
        "icon.icns": encode_icns([
            (b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"ic11", pngs[32]), (b"ic12", pngs[64]),
            (b"ic07", pngs[128]), (b"ic13", pngs[256]), (b"ic08", pngs[256]),
        ]),
    }


def main():
    repository = pathlib.Path(__file__).resolve().parents[2]
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output-dir", type=pathlib.Path, default=repository / "icons")
    parser.add_argument("--check", action="store_true",
                        help="compare with the files in the output folder instead of writing")
    options = parser.parse_args()

    files = build_files()
    if options.check:
        stale = [name for name, data in files.items()
                 if not (options.output_dir / name).is_file()
                 or (options.output_dir / name).read_bytes() != data]
        for name in stale:
            print(f"{options.output_dir / name} differs from what the generator draws", file=sys.stderr)
        return 1 if stale else 0

    options.output_dir.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (options.output_dir / name).write_bytes(data)
        print(f"wrote {options.output_dir / name} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
