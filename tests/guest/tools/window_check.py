#!/usr/bin/env python3
"""Checks of the window picture tests on a capture of the real window (xwd) or on the screenshot (PPM).

usage: window_check.py ocr TEXT.txt PICTURE [AT_LEAST]
       window_check.py colours SCREEN PICTURE

ocr: tesseract reads the picture; the characters it read in order (blanks aside) are counted against
the known screen TEXT.txt. At least 95% must be read, and at least AT_LEAST% when given; the text must
cover the part of the picture that it covers of the screen. The last line printed is the percentage.

colours: SCREEN is text (the 16 text colours, 720 x 400), ega (the 16 colours of mode 10h, 640 x 350)
or dac (a 256-colour DAC ramp, mode 13h shown as 640 x 400), as the test programs draw them. The middle
of every area of one colour must have exactly that colour, and so must the picture's last row and last
column of pixels (the picture fills the window: no strip of another colour). A picture of any size is
taken as the guest's screen stretched onto it.
"""
import difflib
import os
import re
import struct
import subprocess
import sys
import tempfile


def read_xwd(data):
    """Width, height and RGB bytes of an XWD image of 24 or 32 bits per pixel (what xwd writes)."""
    f = struct.unpack(">25I", data[:100])
    header, width, height = f[0], f[4], f[5]
    byte_order, bits, per_line = f[7], f[11], f[12]
    masks = f[14:17]
    if bits not in (24, 32):
        raise ValueError("xwd image of %d bits per pixel" % bits)
    start = header + f[19] * 12
    step = bits // 8
    order = "little" if byte_order == 0 else "big"
    rgb = bytearray(width * height * 3)
    if bits == 32 and order == "little" and masks == (0xFF0000, 0xFF00, 0xFF):
        # What an X server of depth 24 on a PC writes: blue, green, red and a pad byte.
        for y in range(height):
            row = data[start + y * per_line:start + y * per_line + width * 4]
            out = rgb[y * width * 3:(y + 1) * width * 3]
            out[0::3], out[1::3], out[2::3] = row[2::4], row[1::4], row[0::4]
            rgb[y * width * 3:(y + 1) * width * 3] = out
        return width, height, bytes(rgb)
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    i = 0
    for y in range(height):
        row = data[start + y * per_line:start + y * per_line + width * step]
        for x in range(0, width * step, step):
            p = int.from_bytes(row[x:x + step], order)
            for m, s in zip(masks, shifts):
                rgb[i] = ((p & m) >> s) & 0xFF
                i += 1
    return width, height, bytes(rgb)


def read_ppm(data):
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not a binary PPM")
    return int(fields[1]), int(fields[2]), fields[4]


def read_picture(path):
    with open(path, "rb") as f:
        data = f.read()
    return read_ppm(data) if data.startswith(b"P6") else read_xwd(data)


def normalised(text):
    lines = (re.sub(r"\s+", " ", line).strip() for line in text.splitlines())
    return "\n".join(line for line in lines if line)


def extent(width, height, rgb):
    """Left, top, right and bottom (exclusive) of what is not black, as parts of the picture's size."""
    cols, rows = set(), set()
    for y in range(height):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        if row.count(0) == len(row):
            continue
        rows.add(y)
        cols.update(x for x in range(width) if row[x * 3:x * 3 + 3] != b"\0\0\0")
    if not rows:
        return (0.0, 0.0, 0.0, 0.0)
    return (min(cols) / width, min(rows) / height, (max(cols) + 1) / width, (max(rows) + 1) / height)


def text_extent(lines):
    """The same for the known screen: 80 x 25 cells, each glyph's ink inside its cell."""
    used = [i for i, line in enumerate(lines) if line.strip()]
    left = min(len(lines[i]) - len(lines[i].lstrip()) for i in used)
    right = max(len(lines[i].rstrip()) for i in used)
    return (left / 80, used[0] / 25, right / 80, (used[-1] + 1) / 25)


def ocr(text_path, picture, at_least):
    width, height, rgb = read_picture(picture)
    with open(text_path) as f:
        lines = f.read().split("\n")
    # The text must take the part of the picture that it takes of the screen (within a cell): a
    # picture still drawn at another size is not the window redrawn.
    got, want = extent(width, height, rgb), text_extent(lines)
    if any(abs(g - w) > l for g, w, l in zip(got, want, (1 / 80, 1 / 25, 1 / 80, 1 / 25))):
        print("%dx%d picture: the text covers %s of it, the screen's text %s" %
              (width, height, ", ".join("%.3f" % v for v in got), ", ".join("%.3f" % v for v in want)))
        print("0.0")
        return 1
    with tempfile.TemporaryDirectory() as work:
        ppm = os.path.join(work, "picture.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb)
        # One block of text lines, as a text screen is; one thread, which on a busy machine is many
        # times faster than tesseract's threads waiting for each other.
        env = dict(os.environ, OMP_THREAD_LIMIT="1")
        read = subprocess.run(["tesseract", ppm, "-", "--psm", "6"], capture_output=True, text=True,
                              check=True, env=env).stdout
    expected = normalised("\n".join(lines))
    got = normalised(read)
    blocks = difflib.SequenceMatcher(None, expected, got, autojunk=False).get_matching_blocks()
    matched = sum(1 for b in blocks for c in expected[b.a:b.a + b.size] if not c.isspace())
    total = sum(1 for c in expected if not c.isspace())
    percent = 100.0 * matched / total
    print("%dx%d picture: %d of %d characters read" % (width, height, matched, total))
    if percent < max(95.0, at_least):
        print("tesseract read:\n" + read)
        print("%.1f%% read, at least %.1f%% expected" % (percent, max(95.0, at_least)))
        print("%.1f" % percent)
        return 1
    print("%.1f" % percent)
    return 0


def widen(v):
    """A six-bit DAC component as eight bits: 63 is 255, 42 is 170, 21 is 85."""
    return v << 2 | v >> 4


# The 16 colours of the text and EGA palettes.
STANDARD = [tuple(widen(((c >> bit) & 1) * 42 + ((c >> 3) & 1) * 21) for bit in (2, 1, 0)) for c in range(16)]
STANDARD[6] = (widen(42), widen(21), 0)  # brown


def text_colour(x, y):
    row = y // 16
    return (0, 0, 0) if row == 12 else STANDARD[x // 45]


def ega_colour(x, y):
    return STANDARD[x // 40]


def dac_colour(x, y):
    i = 16 * (16 * (y // 2) // 200) + (x // 2) // 20
    return (widen(i // 4), widen(i % 64), widen(37 * i % 64))


# Guest size, the colour of a guest pixel, and the middles of the areas of one colour.
SCREENS = {
    "text": (720, 400, text_colour, [(45 * b + 22, 16 * r + 8) for b in range(16) for r in (0, 5, 11, 12, 13, 18, 24)]),
    "ega": (640, 350, ega_colour, [(40 * b + 20, y) for b in range(16) for y in (10, 175, 340)]),
    "dac": (640, 400, dac_colour, [(40 * c + 20, (25 * r + 12)) for c in range(16) for r in range(16)]),
}


def colours(screen, picture):
    guest_w, guest_h, colour, middles = SCREENS[screen]
    width, height, rgb = read_picture(picture)

    def at(x, y):
        i = (y * width + x) * 3
        return tuple(rgb[i:i + 3])

    def shown(gx, gy):
        return at(min(int((gx + 0.5) * width / guest_w), width - 1), min(int((gy + 0.5) * height / guest_h), height - 1))

    wrong = []
    for gx, gy in middles:
        if shown(gx, gy) != colour(gx, gy):
            wrong.append("guest pixel (%d, %d): %s, expected %s" % (gx, gy, shown(gx, gy), colour(gx, gy)))
    # The edges: the last row under the middles of the bottom areas, the last column beside the
    # middles of the right-hand ones.
    bottom = guest_h - 4
    for gx in sorted({gx for gx, _ in middles}):
        got = at(min(int((gx + 0.5) * width / guest_w), width - 1), height - 1)
        if got != colour(gx, bottom):
            wrong.append("last row under guest column %d: %s, expected %s" % (gx, got, colour(gx, bottom)))
    right = guest_w - 4
    for gy in sorted({gy for _, gy in middles}):
        got = at(width - 1, min(int((gy + 0.5) * height / guest_h), height - 1))
        if got != colour(right, gy):
            wrong.append("last column beside guest row %d: %s, expected %s" % (gy, got, colour(right, gy)))
    if wrong:
        print("%dx%d picture of the %s screen: %d colours wrong" % (width, height, screen, len(wrong)))
        print("\n".join(wrong[:20]))
        return 1
    print("%dx%d picture of the %s screen: all %d colours and the edges right" % (width, height, screen, len(middles)))
    return 0


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "ocr":
        return ocr(sys.argv[2], sys.argv[3], float(sys.argv[4]) if len(sys.argv) > 4 else 0.0)
    if len(sys.argv) == 4 and sys.argv[1] == "colours" and sys.argv[2] in SCREENS:
        return colours(sys.argv[2], sys.argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
