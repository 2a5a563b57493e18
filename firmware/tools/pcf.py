"""Reads glyphs from an X11 PCF bitmap font (as shipped, gzip-compressed, by Debian's font packages).

PcfFont(path).glyph(code) gives the rows of one character in the font's cell (ascent + descent rows, top
row first, bit 7 the leftmost pixel of the cell), or None when the font lacks it. Only glyphs up to
8 pixels wide are kept whole; pixels right of column 7 are dropped.
"""
import gzip
import struct

PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS, PCF_BDF_ACCELERATORS = 4, 8, 32, 256


class PcfFont:
    def __init__(self, path):
        data = gzip.open(path).read()
        if data[:4] != b"\x01fcp":
            raise SystemExit("not a PCF font: " + path)
        self.data = data
        (count,) = struct.unpack_from("<i", data, 4)
        self.tables = {}
        for i in range(count):
            kind, _fmt, _size, offset = struct.unpack_from("<iiii", data, 8 + 16 * i)
            self.tables[kind] = offset

        fmt, order, pos = self._table(PCF_BDF_ACCELERATORS)
        self.ascent, self.descent = struct.unpack_from(order + "ii", data, pos + 8)

        fmt, order, pos = self._table(PCF_METRICS)
        self.metrics = []
        if fmt & 0x100:
            (n,) = struct.unpack_from(order + "h", data, pos)
            for i in range(n):
                lb, rb, w, asc, desc = (b - 0x80 for b in data[pos + 2 + 5 * i:pos + 7 + 5 * i])
                self.metrics.append((lb, rb, w, asc, desc))
        else:
            (n,) = struct.unpack_from(order + "i", data, pos)
            for i in range(n):
                lb, rb, w, asc, desc, _ = struct.unpack_from(order + "hhhhhH", data, pos + 4 + 12 * i)
                self.metrics.append((lb, rb, w, asc, desc))

        fmt, order, pos = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(order + "i", data, pos)
        self.offsets = struct.unpack_from(order + "%di" % n, data, pos + 4)
        self.bitmaps = pos + 4 + 4 * n + 16
        self.pad = 1 << (fmt & 3)
        self.msb_bit_first = bool(fmt & 8)

        fmt, order, pos = self._table(PCF_BDF_ENCODINGS)
        self.min2, self.max2, self.min1, self.max1, _default = struct.unpack_from(order + "hhhhh", data, pos)
        cols = self.max2 - self.min2 + 1
        count = cols * (self.max1 - self.min1 + 1)
        self.indices = struct.unpack_from(order + "%dh" % count, data, pos + 10)

    def _table(self, kind):
        offset = self.tables[kind]
        (fmt,) = struct.unpack_from("<i", self.data, offset)
        return fmt, (">" if fmt & 4 else "<"), offset + 4

    def index(self, code):
        b1, b2 = code >> 8, code & 0xFF
        if not (self.min1 <= b1 <= self.max1 and self.min2 <= b2 <= self.max2):
            return -1
        return self.indices[(b1 - self.min1) * (self.max2 - self.min2 + 1) + b2 - self.min2]

    def glyph(self, code):
        g = self.index(code)
        if g < 0 or g == 0xFFFF:
            return None
        lb, rb, _w, asc, desc = self.metrics[g]
        stride = ((rb - lb + 7) // 8 + self.pad - 1) // self.pad * self.pad
        rows = [0] * (self.ascent + self.descent)
        for y in range(asc + desc):
            row_start = self.bitmaps + self.offsets[g] + y * stride
            bits = 0
            for x in range(rb - lb):
                byte = self.data[row_start + x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if self.msb_bit_first else (byte >> (x % 8)) & 1
                if bit and 0 <= lb + x < 8:
                    bits |= 0x80 >> (lb + x)
            line = self.ascent - asc + y
            if 0 <= line < len(rows):
                rows[line] = bits
        return rows
