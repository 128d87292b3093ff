#!/usr/bin/env python3
"""Rewrites the granule positions of an Ogg file's pages and fixes their checksums.

    ogg-positions.py IN OUT VALUE [FIRST]

Sets the position of every page from page FIRST on (counted from 0; default 2, the first
audio page of a Vorbis or Opus file) to VALUE (-1: "no position"). A negative FIRST counts
from the end: -1 is the last page.
"""
import struct
import sys


def crc32(data):
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def pages(data):
    at = 0
    while at + 27 <= len(data):
        count = data[at + 26]
        size = 27 + count + sum(data[at + 27:at + 27 + count])
        yield bytearray(data[at:at + size])
        at += size


def main():
    source, target, value = sys.argv[1], sys.argv[2], int(sys.argv[3])
    first = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    with open(source, "rb") as f:
        found = list(pages(f.read()))
    if first < 0:
        first += len(found)
    for page in found[first:]:
        page[6:14] = struct.pack("<q", value)
        page[22:26] = b"\0\0\0\0"
        page[22:26] = struct.pack("<I", crc32(page))
    with open(target, "wb") as f:
        f.write(b"".join(found))


main()
