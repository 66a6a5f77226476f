#!/usr/bin/env python3
"""Draws the setup dialog's banner and icon: app/art/banner.bmp (440 x 92, 8 bits per pixel with a
palette) and app/art/setup.ico (one 48 x 48 image, 32 bits per pixel with alpha).

The output depends on nothing but this file, so running it again gives the same bytes.
usage: make-dialog-art.py [output folder]   (default: app/art beside this script's folder)
"""
import math
import os
import struct
import sys

BANNER_W, BANNER_H = 440, 92
ICON_SIZE = 48

# A 5 x 7 block font for the letters of the name; '#' is a filled cell.
GLYPHS = {
    "Q": [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    "u": ["     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"],
    "i": ["  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "],
    "l": [" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "o": ["     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "],
    "n": ["     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"],
}


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(x, y, t))) for x, y in zip(c1, c2))


# ---------------------------------------------------------------------------------------------
# Banner
# Palette: 0..159 the background gradient (deep blue-green to a lighter sea blue), 160..191 the
# lighter tints of the decorative shapes, 192..223 the text shadow, 224..255 the text (white).

GRAD_LEFT = (14, 52, 84)
GRAD_RIGHT = (46, 120, 150)
SHAPE = (120, 186, 205)
SHADOW = (8, 30, 48)
TEXT = (250, 252, 255)


def banner_palette():
    pal = []
    for i in range(160):
        pal.append(mix(GRAD_LEFT, GRAD_RIGHT, i / 159))
    for i in range(32):
        pal.append(mix(GRAD_RIGHT, SHAPE, (i + 1) / 32))
    for i in range(32):
        pal.append(mix(SHADOW, GRAD_LEFT, i / 31))
    for i in range(32):
        pal.append(mix(SHAPE, TEXT, (i + 1) / 32))
    return pal


def banner_pixels():
    w, h = BANNER_W, BANNER_H
    px = [[0] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            # A gentle diagonal gradient.
            t = (x / (w - 1)) * 0.85 + (y / (h - 1)) * 0.15
            px[y][x] = int(round(t * 159))

    # Soft rings and a few squares towards the right edge.
    rings = [(370, 20, 58, 6), (410, 80, 34, 5), (300, 95, 40, 4)]
    for cx, cy, r, thick in rings:
        for y in range(h):
            for x in range(w):
                d = abs(math.hypot(x - cx, y - cy) - r)
                if d < thick:
                    strength = 1 - d / thick
                    px[y][x] = 160 + int(strength * 14)
    squares = [(250, 14, 10), (272, 62, 7), (338, 48, 12), (420, 36, 6)]
    for sx, sy, s in squares:
        for y in range(sy, min(h, sy + s)):
            for x in range(sx, min(w, sx + s)):
                px[y][x] = 160 + 20
    # A thin light line under the name.
    for x in range(24, 236):
        px[70][x] = 160 + 28
        px[71][x] = 160 + 12

    # The name in block letters, cell size 6 pixels, with a shadow offset by 2 pixels.
    cell = 6
    x0, y0 = 24, 18
    text = "Quillon"

    def draw(offx, offy, colour):
        x = x0 + offx
        for ch in text:
            glyph = GLYPHS[ch]
            for gy, row in enumerate(glyph):
                for gx, c in enumerate(row):
                    if c != "#":
                        continue
                    for yy in range(cell):
                        for xx in range(cell):
                            X, Y = x + gx * cell + xx, y0 + offy + gy * cell + yy
                            if 0 <= X < w and 0 <= Y < h:
                                px[Y][X] = colour
            x += 6 * cell

    draw(2, 2, 192 + 4)
    draw(0, 0, 255)
    return px


def write_bmp8(path, width, height, palette, pixels):
    row_size = (width + 3) & ~3
    pal_bytes = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(pal_bytes)
    image = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        row = bytes(pixels[y])
        image += row + b"\0" * (row_size - width)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(image), 2835, 2835, len(palette), 0)
    with open(path, "wb") as f:
        f.write(header + info + pal_bytes + image)


# ---------------------------------------------------------------------------------------------
# Icon: a quill. Coverage is computed on a 4 x 4 grid per pixel, so the edges are smooth.

FEATHER = (236, 242, 248)
FEATHER_EDGE = (70, 120, 160)
SPINE = (40, 70, 100)
NIB = (40, 44, 52)
SUB = 4


def quill_sample(x, y):
    """Colour and opacity (0 or 1) of the quill at a point of the 48 x 48 square."""
    # The spine runs from the nib (bottom left) to the tip (top right).
    ax, ay = 9.0, 41.0
    bx, by = 41.0, 5.0
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    nx, ny = -uy, ux  # normal, pointing to the upper left
    rx, ry = x - ax, y - ay
    t = (rx * ux + ry * uy) / length  # 0 at the nib end, 1 at the tip
    s = rx * nx + ry * ny  # signed distance from the spine line
    if t < -0.02 or t > 1.02:
        return None
    # Nib: the first 16 percent, a narrow dark point.
    if t < 0.16:
        half = 0.4 + t / 0.16 * 1.8
        if abs(s) <= half:
            return NIB
        return None
    # The vane: wider on the upper-left side, tapering to both ends, with a slight curve.
    u = min(1.0, max(0.0, (t - 0.16) / 0.84))
    curve = 1.5 * math.sin(u * math.pi)
    left = 11.0 * math.sin(min(1.0, u * 1.15) * math.pi) ** 0.8
    right = 5.0 * math.sin(u * math.pi) ** 0.9
    sc = s - curve
    if abs(sc) <= 0.7:
        return SPINE
    if -right <= sc <= left:
        edge = min(left - sc, sc + right)
        # Barbs: faint diagonal grooves across the vane.
        groove = (t * length + abs(sc) * 0.9) % 4.0
        if edge < 1.0:
            return FEATHER_EDGE
        if groove < 0.6 and edge > 1.5:
            return mix(FEATHER, FEATHER_EDGE, 0.35)
        return FEATHER
    return None


def icon_pixels():
    n = ICON_SIZE
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    c = quill_sample(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                colour = tuple(int(round(a / hits)) for a in acc)
                alpha = int(round(255 * hits / (SUB * SUB)))
            else:
                colour, alpha = (0, 0, 0), 0
            row.append((colour, alpha))
        rows.append(row)
    return rows


def write_ico32(path, pixels):
    n = ICON_SIZE
    xor = bytearray()
    for y in range(n - 1, -1, -1):
        for (r, g, b), a in pixels[y]:
            xor += struct.pack("<BBBB", b, g, r, a)
    mask_row = ((n + 31) // 32) * 4
    mask = bytearray()
    for y in range(n - 1, -1, -1):
        bits = bytearray(mask_row)
        for x in range(n):
            if pixels[y][x][1] == 0:  # transparent where the alpha is 0
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + image)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "art")
    os.makedirs(out, exist_ok=True)
    write_bmp8(os.path.join(out, "banner.bmp"), BANNER_W, BANNER_H, banner_palette(), banner_pixels())
    write_ico32(os.path.join(out, "setup.ico"), icon_pixels())


if __name__ == "__main__":
    main()
