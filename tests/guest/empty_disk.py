#!/usr/bin/env python3
"""Writes an empty disk of 2 x 2 x 17 sectors in one image format: empty_disk.py KIND PATH

KIND is flat, growing, vmware3, sparse or undoable (a flat base; the run makes its redo log).
"""
import struct
import sys

SECTORS = 2 * 2 * 17


def image(kind):
    if kind in ("flat", "undoable"):
        return bytes(SECTORS * 512)
    if kind == "growing":
        h = bytearray(512)
        h[0:22] = b"Zelva Virtual HD Image"
        h[32:39] = b"Redolog"
        h[48:55] = b"Growing"
        struct.pack_into("<IIIIIQ", h, 64, 0x10000, 512, 512, 1, 4096, SECTORS * 512)
        return bytes(h) + b"\xff" * (512 * 4)
    if kind == "vmware3":
        h = bytearray(2048)
        struct.pack_into("<IIIIIIIIIII", h, 0, 0x44574F43, 3, 0, SECTORS, 8, 4, 1, 5, 2, 2, 17)
        struct.pack_into("<I", h, 0x690, 2)
        return bytes(h) + bytes(512)
    if kind == "sparse":
        page = 4096
        pages = -(-SECTORS * 512 // page)
        h = bytearray(page)  # header, page table, padding up to the first page
        struct.pack_into("<IIII", h, 0, 0x02468ACE, 1, page, pages)
        for i in range(pages):
            struct.pack_into("<I", h, 256 + 4 * i, 0xFFFFFFFF)
        return bytes(h)
    sys.exit("unknown image kind " + kind)


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as f:
        f.write(image(sys.argv[1]))
