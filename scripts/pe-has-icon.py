#!/usr/bin/env python3
"""Exits 0 when every image of ICON.ico is in the program PROGRAM.exe (as its RT_ICON
resources hold them, byte for byte), 1 otherwise; the images that are missing are named.
Usage: pe-has-icon.py PROGRAM.exe ICON.ico"""
import struct
import sys


def images(ico):
    count = struct.unpack_from("<HHH", ico, 0)[2]
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        yield f"{width or 256}x{height or 256}x{bits}", ico[offset : offset + size]


def main():
    program = open(sys.argv[1], "rb").read()
    ico = open(sys.argv[2], "rb").read()
    missing = [name for name, data in images(ico) if data not in program]
    for name in missing:
        print(f"{sys.argv[1]}: no {name} image of {sys.argv[2]}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
