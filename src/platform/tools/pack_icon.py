#!/usr/bin/env python3
"""Packs PNG images, as they are, into one Windows icon file.

Each image must be a PNG of 8-bit RGBA (32 bits a pixel) and at most 256
pixels square; the icon's directory names its size and 32 bits, and a
directory entry writes 256 as 0.

Usage: pack_icon.py OUTPUT.ico IMAGE.png...
"""

import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGBA = 6


def png_size(path, data):
    """Width and height from the PNG's header, refusing all but 8-bit RGBA."""
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        sys.exit(f"{path}: not a PNG")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if (depth, colour) != (8, RGBA):
        sys.exit(f"{path}: not 8-bit RGBA")
    if width != height or not 0 < width <= 256:
        sys.exit(f"{path}: {width} x {height} is no icon size")
    return width


def main():
    output, paths = sys.argv[1], sys.argv[2:]
    images = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        images.append((png_size(path, data), data))

    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, bodies = b"", b""
    for pixels, data in images:
        side = pixels % 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(output, "wb") as f:
        f.write(directory + entries + bodies)


if __name__ == "__main__":
    main()
