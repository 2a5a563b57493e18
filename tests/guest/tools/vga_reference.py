#!/usr/bin/env python3
"""Expected screens of the VGA picture tests, and the pixel-by-pixel comparison with a screenshot.

usage: vga_reference.py text|planar|chain4|bios_text|bios_graphics SHOT.ppm [EXPECTED.ppm]

The guest screens follow the rules written in the test programs (the bios_ screens are drawn through
the VGA BIOS, with its fonts from firmware/vgabios and its default palettes). The screenshot holds the
guest's screen at its own resolution, as the front end drew it for the window; six-bit DAC values
reach it widened to eight bits with their top bits repeated below.
"""
import os
import re
import sys

FONT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "firmware", "vgabios")


def widen(v):
    """A six-bit DAC component as eight bits: 63 is 255, 42 is 170, 21 is 85."""
    return v << 2 | v >> 4


def dac(i):
    # Six-bit components as the guest programs them.
    return (widen((5 * i) % 64), widen((11 * i) % 64), widen(63 - i % 64))


def text_pixel(x, y):
    col, row = x // 9, y // 16
    gx, gy = x % 9, y % 16
    i = row * 80 + col
    ch = i % 256
    attr = ((i // 16) % 8) << 4 | (i % 16)
    bits = (ch + 0x25 * gy) % 256
    on = gx < 8 and (bits >> (7 - gx)) & 1
    return dac(attr & 15) if on else dac(attr >> 4)


def planar_pixel(x, y):
    return dac((x // 40 + y // 30) % 16)


def chain4_pixel(x, y):
    # The adapter reports the 320x200 screen doubled to 640x400.
    return dac((x // 2 + 2 * (y // 2)) % 256)


def load_font(height):
    """The glyph rows of the VGA BIOS font 8xHEIGHT, from its source."""
    with open(os.path.join(FONT_DIR, "font8x%d.inc" % height)) as f:
        rows = [[int(b, 16) for b in re.findall(r"0x([0-9A-F]{2})", line.split(";")[0])]
                for line in f if line.strip().startswith("db")]
    if len(rows) != 256 or any(len(r) != height for r in rows):
        raise ValueError("font8x%d.inc does not hold 256 glyphs" % height)
    return rows


def ega(colour):
    # EGA colour bits rgbRGB: 2/3 of full scale for the primary bit, 1/3 for the secondary one.
    return tuple(widen(((colour >> bit) & 1) * 42 + ((colour >> (bit + 3)) & 1) * 21) for bit in (2, 1, 0))


# The attribute controller's text palette: CGA colour -> EGA colour.
TEXT_PALETTE = [0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F]
FONT16 = []


def bios_text_pixel(x, y):
    # Mode 1: 40 columns of 9-dot cells; line characters C0h-DFh repeat their eighth dot in the ninth.
    if not FONT16:
        FONT16.extend(load_font(16))
    col, row = x // 9, y // 16
    gx, gy = x % 9, y % 16
    i = row * 40 + col
    ch = i % 256
    attr = ((i // 16) % 8) << 4 | (i % 16)
    bits = FONT16[ch][gy]
    if gx < 8:
        on = (bits >> (7 - gx)) & 1
    else:
        on = 0xC0 <= ch <= 0xDF and bits & 1
    return ega(TEXT_PALETTE[attr & 15 if on else attr >> 4])


def default_256(i):
    """The VGA BIOS's 256-colour palette: CGA colours, 16 greys, 9 sets of 24 hues, black."""
    if i < 16:
        return ega(TEXT_PALETTE[i])
    if i < 32:
        return ((widen((0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63)[i - 16]),) * 3)
    if i >= 248:
        return (0, 0, 0)
    levels = [(0, 16, 31, 47, 63), (31, 39, 47, 55, 63), (45, 49, 54, 58, 63),
              (0, 7, 14, 21, 28), (14, 17, 21, 24, 28), (20, 22, 24, 26, 28),
              (0, 4, 8, 12, 16), (8, 10, 12, 14, 16), (11, 12, 13, 15, 16)][(i - 32) // 24]
    hue = (i - 32) % 24
    # Around the colour circle from blue: each step raises or lowers one component by one level.
    ramp = [(0, 0, 4), (1, 0, 4), (2, 0, 4), (3, 0, 4), (4, 0, 4), (4, 0, 3), (4, 0, 2), (4, 0, 1),
            (4, 0, 0), (4, 1, 0), (4, 2, 0), (4, 3, 0), (4, 4, 0), (3, 4, 0), (2, 4, 0), (1, 4, 0),
            (0, 4, 0), (0, 4, 1), (0, 4, 2), (0, 4, 3), (0, 4, 4), (0, 3, 4), (0, 2, 4), (0, 1, 4)][hue]
    return tuple(widen(levels[k]) for k in ramp)


FONT8 = []


def bios_graphics_pixel(x, y):
    # Mode 13h shown doubled: (x / 2, y / 2) of the 320x200 screen.
    if not FONT8:
        FONT8.extend(load_font(8))
    x, y = x // 2, y // 2
    if y < 96:
        return default_256((x // 2 + y) % 256)
    row, col = y // 8 - 12, x // 8
    i = row * 40 + col
    if row >= 13:
        return (0, 0, 0)
    on = (FONT8[i % 256][y % 8] >> (7 - x % 8)) & 1
    return default_256(32 + i % 216) if on else (0, 0, 0)


SCREENS = {"text": (720, 400, text_pixel), "planar": (640, 480, planar_pixel), "chain4": (640, 400, chain4_pixel),
           "bios_text": (360, 400, bios_text_pixel), "bios_graphics": (640, 400, bios_graphics_pixel)}


def expected(name):
    width, height, pixel = SCREENS[name]
    return width, height, [[pixel(x, y) for x in range(width)] for y in range(height)]


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not a binary PPM: " + path)
    w, h = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return w, h, [[tuple(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def write_ppm(path, w, h, rows):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(c for row in rows for p in row for c in p))


def main():
    name, shot = sys.argv[1], sys.argv[2]
    w, h, rows = expected(name)
    if len(sys.argv) > 3:
        write_ppm(sys.argv[3], w, h, rows)
    sw, sh, got = read_ppm(shot)
    if (sw, sh) != (w, h):
        print("screenshot is %dx%d, expected %dx%d" % (sw, sh, w, h))
        return 1
    bad = [(x, y) for y in range(h) for x in range(w) if got[y][x] != rows[y][x]]
    if bad:
        x, y = bad[0]
        print("%d pixels differ; first at (%d, %d): got %s, expected %s" % (len(bad), x, y, got[y][x], rows[y][x]))
        return 1
    print("picture matches (%dx%d)" % (w, h))
    return 0


if __name__ == "__main__":
    sys.exit(main())
