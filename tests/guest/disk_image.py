#!/usr/bin/env python3
"""Writes a test disk image: a program at its first sectors, then sectors that name themselves.

disk_image.py OUT SECTORS [PROGRAM] [--marked N]
Every sector not covered by PROGRAM begins with b"LBA" and its number as a little-endian dword, the
rest filled with the number's low byte. With --marked N only the first and the last N sectors are
written; the file is extended to its full size around them, so large disks stay sparse on the host.
"""
import argparse
import struct


def sector(n):
    return (b"LBA" + struct.pack("<I", n)).ljust(512, bytes([n & 0xFF]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sectors", type=int)
    ap.add_argument("program", nargs="?")
    ap.add_argument("--marked", type=int, default=0)
    a = ap.parse_args()
    program = open(a.program, "rb").read() if a.program else b""
    first = (len(program) + 511) // 512
    with open(a.out, "wb") as f:
        f.write(program.ljust(first * 512, b"\0"))
        ranges = [(first, a.sectors)]
        if a.marked and a.sectors > 2 * a.marked:
            ranges = [(first, a.marked), (a.sectors - a.marked, a.sectors)]
        for lo, hi in ranges:
            f.seek(lo * 512)
            f.write(b"".join(sector(n) for n in range(lo, hi)))
        f.truncate(a.sectors * 512)


if __name__ == "__main__":
    main()
