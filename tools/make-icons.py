#!/usr/bin/env python3
"""Draws the tray icon (a padlock with signal arcs behind it) into res/icons/tray{16,24,32,48}.ico."""
import math
import os
import struct

SIZES = (16, 24, 32, 48)
SS = 8  # supersampling grid per pixel axis; fixed so re-runs give identical bytes
OUTLINE = (28, 32, 40)
WAVE = (80, 170, 255)
BODY_TOP, BODY_BOTTOM = (255, 214, 92), (230, 160, 20)
SHACKLE = (200, 206, 216)

# Geometry lives on a 16-unit grid and scales with the icon; the 16x16 values
# are chosen so straight edges fall on pixel boundaries.


def box(px, py, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle."""
    qx = abs(px - (x0 + x1) / 2) - (x1 - x0) / 2 + r
    qy = abs(py - (y0 + y1) / 2) - (y1 - y0) / 2 + r
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def arc(px, py, cx, cy, radius, half_width, half_angle, tilt):
    """Signed distance to a round-capped arc around (cx, cy), centred on the
    direction `tilt` radians anticlockwise from straight up."""
    dx, dy = px - cx, cy - py
    x = abs(dx * math.cos(tilt) + dy * math.sin(tilt))
    y = dy * math.cos(tilt) - dx * math.sin(tilt)
    sx, sy = math.sin(half_angle), math.cos(half_angle)
    if sy * x > sx * y:
        d = math.hypot(x - sx * radius, y - sy * radius)
    else:
        d = abs(math.hypot(x, y) - radius)
    return d - half_width


def shackle(px, py, cx, cy, radius, leg, half_width):
    """Signed distance to a lock shackle: a half ring on two straight legs."""
    x, y = px - cx, py - cy
    if y < 0:
        d = abs(math.hypot(x, y) - radius)
    else:
        d = math.hypot(abs(abs(x) - radius), max(y - leg, 0))
    return d - half_width


def waves(px, py):
    """Two signal arcs radiating up-left from behind the padlock."""
    c, half, tilt = (9.0, 10.0), math.radians(45), math.radians(45)
    return min(arc(px, py, *c, 3.5, 0.75, half, tilt),
               arc(px, py, *c, 6.75, 0.75, half, tilt))


def lock_body(px, py):
    return box(px, py, 8.0, 9.0, 15.0, 15.0, 1.0)


def lock_shackle(px, py):
    return shackle(px, py, 11.5, 5.5, 2.0, 3.0, 0.5)


def keyhole(px, py):
    return min(math.hypot(px - 11.5, py - 11.5) - 0.75,
               box(px, py, 11.0, 11.5, 12.0, 13.5, 0.0))


def sample(px, py, ow):
    """Colour (r, g, b, a) of one subsample; later layers are painted over earlier ones."""
    body_t = min(max((py - 9.0) / 6.0, 0), 1)
    body = tuple(a + (b - a) * body_t for a, b in zip(BODY_TOP, BODY_BOTTOM))
    layers = (
        (waves(px, py) < ow, OUTLINE), (waves(px, py) < 0, WAVE),
        (lock_shackle(px, py) < ow, OUTLINE), (lock_shackle(px, py) < 0, SHACKLE),
        (lock_body(px, py) < ow, OUTLINE), (lock_body(px, py) < 0, body),
        (keyhole(px, py) < 0, OUTLINE),
    )
    colour = None
    for inside, rgb in layers:
        if inside:
            colour = rgb
    return colour


def render(size):
    """Returns rows of straight-alpha (r, g, b, a) pixels, top row first."""
    unit = size / 16
    ow = (0.75 + size / 64) / unit  # outline width in grid units, ~1 px at 16x16
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0]
            for j in range(SS):
                for i in range(SS):
                    c = sample((x + (i + 0.5) / SS) / unit, (y + (j + 0.5) / SS) / unit, ow)
                    if c:
                        acc = [acc[0] + c[0], acc[1] + c[1], acc[2] + c[2], acc[3] + 1]
            n = acc[3]
            rgb = [round(v / n) if n else 0 for v in acc[:3]]
            row.append((*rgb, round(255 * n / (SS * SS))))
        rows.append(row)
    return rows


def ico(size, rows):
    """One 32-bpp image: BITMAPINFOHEADER, BGRA bottom-up, then the 1-bpp AND mask."""
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    dib = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                      len(xor) + len(mask), 0, 0, 0, 0) + xor + bytes(mask)
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(dib), 6 + 16)
    return head + entry + dib


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "icons")
    os.makedirs(out, exist_ok=True)
    for size in SIZES:
        with open(os.path.join(out, f"tray{size}.ico"), "wb") as f:
            f.write(ico(size, render(size)))


if __name__ == "__main__":
    main()
