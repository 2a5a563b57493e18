#!/usr/bin/env python3
"""Sets the checksum byte of a ROM image so that all its bytes add up to zero (mod 256).

An option ROM (starting 55 AA) covers 512 * byte 2 bytes; the image is padded with zeros to that size.
Any other image (the system BIOS) covers the whole file. The checksum byte is the last byte covered.
"""
import sys


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: rom_checksum.py IMAGE", file=sys.stderr)
        return 2
    path = sys.argv[1]
    data = bytearray(open(path, "rb").read())
    if len(data) >= 3 and data[0] == 0x55 and data[1] == 0xAA:
        size = data[2] * 512
        if size == 0 or len(data) > size:
            print(f"{path}: option ROM of {len(data)} bytes does not fit its header size {size}", file=sys.stderr)
            return 1
        data.extend(b"\0" * (size - len(data)))
    if not data:
        print(f"{path}: empty image", file=sys.stderr)
        return 1
    data[-1] = 0
    data[-1] = (-sum(data)) & 0xFF
    open(path, "wb").write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
