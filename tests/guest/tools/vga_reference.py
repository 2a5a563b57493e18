#!/usr/bin/env python3
"""Expected window pictures of the VGA picture tests, and the pixel-by-pixel comparison.

usage: vga_reference.py text|planar|chain4 SHOT.ppm [EXPECTED.ppm]

The guest screens follow the rules written in the test programs; the window shows them as the front
end does: a guest screen wider than 320 pixels is scaled down to 320 wide (stretch factor 320 / width),
and a full repaint copies the window's paint rectangle (width and height one more than the client)
from the guest rectangle of those sizes divided by the stretch factor, taking the nearest pixel.
"""
import sys


def dac(i):
    # Six-bit components as the guest programs them, times 4 for the front end.
    return ((5 * i) % 64 * 4, (11 * i) % 64 * 4, (63 - i % 64) * 4)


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


SCREENS = {"text": (720, 400, text_pixel), "planar": (640, 480, planar_pixel), "chain4": (640, 400, chain4_pixel)}


def expected(name):
    width, height, pixel = SCREENS[name]
    factor = 1.0 if width <= 320 else 320.0 / width
    win_w, win_h = (width, height) if width <= 320 else (320, int(height * factor))
    src_w, src_h = int((win_w + 1) / factor), int((win_h + 1) / factor)
    rows = []
    for wy in range(win_h):
        sy = wy * src_h // (win_h + 1)
        rows.append([pixel(wx * src_w // (win_w + 1), sy) for wx in range(win_w)])
    return win_w, win_h, rows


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
        print("window is %dx%d, expected %dx%d" % (sw, sh, w, h))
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
