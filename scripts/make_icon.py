#!/usr/bin/env python3
"""Draws the application icon (a teal disc with a white ring and a centre dot) in seven
sizes and writes them as PNGs for Qt and as one .ico with PNG entries for Windows.
Run at development time; the small output files are committed."""
import struct
import sys
import zlib
from pathlib import Path

SIZES = [16, 20, 24, 32, 48, 64, 256]
TEAL = (14, 124, 134)
WHITE = (255, 255, 255)
SAMPLES = 4  # per axis, for smooth edges


def colour_at(x, y):
    # Unit coordinates, centre at 0.
    d = (x * x + y * y) ** 0.5
    if d > 0.96:
        return None
    if 0.50 <= d <= 0.68 or d <= 0.20:
        return WHITE
    return TEAL


def draw(size):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = ((px + (sx + 0.5) / SAMPLES) / size) * 2 - 1
                    y = ((py + (sy + 0.5) / SAMPLES) / size) * 2 - 1
                    c = colour_at(x, y)
                    if c:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = SAMPLES * SAMPLES
            row += bytes([r // a, g // a, b // a, 255 * a // n] if a else [0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(draw(size), 9)) + chunk(
        b"IEND", b"")


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    images = []
    for size in SIZES:
        data = png(size)
        (out / f"orvanel-{size}.png").write_bytes(data)
        images.append((size, data))
    entries = b""
    blobs = b""
    offset = 6 + 16 * len(images)
    for size, data in images:
        edge = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    (out / "orvanel.ico").write_bytes(struct.pack("<HHH", 0, 1, len(images)) + entries + blobs)


if __name__ == "__main__":
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "host" / "resources")
