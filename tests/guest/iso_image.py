#!/usr/bin/env python3
"""Writes a test CD image with an El Torito no-emulation boot entry.

iso_image.py OUT BOOT_PROGRAM BLOCKS [--floppy]
Blocks 16-18 are the primary volume descriptor, the boot record and the terminator, block 19 the boot
catalog, block 20 an empty root directory, the boot program follows from block 21 (loaded at 07C0:0000),
and every later block up to BLOCKS begins with b"LBA" and its number as a little-endian dword. With
--floppy the boot program is a 1.44 MB floppy image that the BIOS emulates, of which it loads sector 0.
"""
import struct
import sys

BLOCK = 2048
CATALOG, ROOT, IMAGE = 19, 20, 21
# The boot system name a bootable CD's boot record must carry, byte for byte.
BOOT_SYSTEM_ID = bytes.fromhex("454C20544F5249544F2053504543494649434154494F4E")


def both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def descriptor(kind, body):
    return (bytes([kind]) + b"CD001\x01" + body).ljust(BLOCK, b"\0")


def root_record():
    rec = bytes([34, 0]) + both32(ROOT) + both32(BLOCK) + bytes(7) + bytes([2, 0, 0]) + both16(1) + bytes([1, 0])
    return rec


def main():
    out, program_path, blocks = sys.argv[1], sys.argv[2], int(sys.argv[3])
    floppy = "--floppy" in sys.argv[4:]
    program = open(program_path, "rb").read()
    image_blocks = (len(program) + BLOCK - 1) // BLOCK
    first_free = IMAGE + image_blocks
    pvd = bytearray(BLOCK - 7)
    pvd[1:33] = b"ZELVA".ljust(32)
    pvd[33:65] = b"BIOSTEST".ljust(32)
    pvd[73:81] = both32(blocks)
    pvd[113:117] = both16(1)
    pvd[117:121] = both16(1)
    pvd[121:125] = both16(BLOCK)
    pvd[149:183] = root_record()
    pvd[874] = 1
    boot = bytearray(BLOCK - 7)
    boot[0:32] = BOOT_SYSTEM_ID.ljust(32, b"\0")
    boot[0x47 - 7:0x47 - 7 + 4] = struct.pack("<I", CATALOG)
    validation = bytearray(32)
    validation[0] = 1
    validation[4:28] = b"ZELVA".ljust(24, b"\0")
    validation[30:32] = b"\x55\xAA"
    checksum = -sum(struct.unpack("<16H", bytes(validation))) & 0xFFFF
    validation[28:30] = struct.pack("<H", checksum)
    sectors = 1 if floppy else (len(program) + 511) // 512
    media = 2 if floppy else 0
    default = struct.pack("<BBHBBHI", 0x88, media, 0, 0, 0, sectors, IMAGE).ljust(32, b"\0")
    with open(out, "wb") as f:
        f.write(bytes(16 * BLOCK))
        f.write(descriptor(1, bytes(pvd)))
        f.write(descriptor(0, bytes(boot)))
        f.write(descriptor(255, b""))
        f.write((bytes(validation) + default).ljust(BLOCK, b"\0"))
        f.write(root_record().ljust(BLOCK, b"\0"))
        f.write(program.ljust(image_blocks * BLOCK, b"\0"))
        for n in range(first_free, blocks):
            f.write((b"LBA" + struct.pack("<I", n)).ljust(BLOCK, bytes([n & 0xFF])))


if __name__ == "__main__":
    main()
