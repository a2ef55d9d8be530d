#!/usr/bin/python3
"""Joins icon files into one, every image of each in the order given, for the icon that
Add/Remove Programs shows (the program's own four sizes):

    join-icons.py OUT.ico IN.ico...

An icon file is a 6-byte header (0, 1, the image count), a 16-byte entry per image (its size,
colours and bits, then its byte count and offset) and the images. The images are copied as
they are; only the offsets change. The output depends on the inputs alone.
"""
import struct
import sys


def images(path):
    """(entry without its offset, image bytes) of each image of an icon file."""
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or count == 0:
        raise SystemExit("join-icons: %s is not an icon file" % path)
    found = []
    for n in range(count):
        entry = data[6 + 16 * n:6 + 16 * n + 16]
        if len(entry) != 16:
            raise SystemExit("join-icons: %s: image %d lies outside the file" % (path, n))
        size, offset = struct.unpack_from("<II", entry, 8)
        if offset + size > len(data):
            raise SystemExit("join-icons: %s: image %d lies outside the file" % (path, n))
        found.append((entry[:8], data[offset:offset + size]))
    return found


def main():
    if len(sys.argv) < 3:
        raise SystemExit("usage: join-icons.py OUT.ico IN.ico...")
    joined = [image for path in sys.argv[2:] for image in images(path)]
    header = struct.pack("<HHH", 0, 1, len(joined))
    offset = len(header) + 16 * len(joined)
    entries, blobs = b"", b""
    for head, blob in joined:
        entries += head + struct.pack("<II", len(blob), offset)
        blobs += blob
        offset += len(blob)
    open(sys.argv[1], "wb").write(header + entries + blobs)


if __name__ == "__main__":
    main()
