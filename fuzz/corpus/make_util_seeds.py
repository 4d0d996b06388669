#!/usr/bin/env python3
"""Writes the seed corpus of fuzz-util (fuzz/corpus/util/): one file per case, the 9-byte header of
fuzz_util.cpp followed by the text. Run it again after changing the cases; the names are stable.

    make_util_seeds.py [FOLDER]    writes FOLDER/util/ (default: beside this file)"""
import os
import struct
import sys

OPS = ["strcpy", "strcat", "chcat", "num16u", "num16s", "num32u", "catnum16u", "catnum32u",
       "catfmt16u", "catfmt16s", "cathex", "dec16", "dec8", "hex16", "date", "time"]

# (operation, dstSize - 1, present length, fill, width, value, text)
CASES = [
    ("strcpy", 3, 0, 0, 0, 0, b"abcdef"),
    ("strcat", 3, 6, 0, 0, 0, b"abcdefx"),
    ("strcat", 5, 4, 0, 0, 0, b"abcd\r\n"),
    ("chcat", 2, 2, ord("x"), 0, 0, b"ab"),
    ("chcat", 0, 2, ord("x"), 0, 0, b"ab"),
    ("num16u", 5, 0, 0, 0, 65535, b""),
    ("num16s", 6, 0, 0, 0, 0x8000, b""),
    ("num16s", 3, 0, 0, 0, 0x10000 - 123, b""),
    ("num32u", 6, 0, 0, 0, 4294967295, b""),
    ("catnum16u", 4, 2, 0, 0, 65535, b"ab"),
    ("catnum32u", 20, 1, 0, 0, 0, b"x"),
    ("catfmt16u", 2, 0, ord("0"), 2, 123, b""),
    ("catfmt16u", 23, 0, ord("0"), 2, 7, b""),
    ("catfmt16s", 23, 0, ord("0"), 5, 0x10000 - 12, b""),
    ("catfmt16s", 4, 0, ord(" "), 0, 0x10000 - 123, b""),
    ("cathex", 3, 0, 0, 0, 0xFFFF, b""),
    ("cathex", 10, 2, 0, 0, 10, b"0x"),
    ("dec16", 0, 0, 0, 0, 0, b"  42abc"),
    ("dec16", 0, 0, 0, 0, 0, b"65535"),
    ("dec16", 0, 0, 0, 0, 0, b"65536"),
    ("dec16", 0, 0, 0, 0, 0, b"000001"),
    ("dec16", 0, 0, 0, 0, 0, b"12%"),
    ("dec16", 0, 0, 0, 0, 0, b"\t5"),
    ("dec8", 0, 0, 0, 0, 0, b"  07"),
    ("dec8", 0, 0, 0, 0, 0, b"256"),
    ("dec8", 0, 0, 0, 0, 0, b"1000"),
    ("hex16", 0, 0, 0, 0, 0, b"0xAbC"),
    ("hex16", 0, 0, 0, 0, 0, b"  0x1g"),
    ("hex16", 0, 0, 0, 0, 0, b"0X12"),
    ("hex16", 0, 0, 0, 0, 0, b"0x00001"),
    ("hex16", 0, 0, 0, 0, 0, b"0x"),
    ("date", 0, 0, 0, 0, 0, b"22.07.2012"),
    ("date", 0, 0, 0, 0, 0, b" 1. 2. 2013xyz"),
    ("date", 0, 0, 0, 0, 0, b"001.002.02013"),
    ("date", 0, 0, 0, 0, 0, b"31.12.3001"),
    ("date", 0, 0, 0, 0, 0, b"257.1.2013"),
    ("date", 0, 0, 0, 0, 0, b"1-1-13"),
    ("date", 0, 0, 0, 0, 0, b"1.1."),
    ("time", 0, 0, 0, 0, 0, b"12:30:15,123"),
    ("time", 0, 0, 0, 0, 0, b" 1: 2: 3"),
    ("time", 0, 0, 0, 0, 0, b"24:60:60"),
    ("time", 0, 0, 0, 0, 0, b"280:00:00"),
    ("time", 0, 0, 0, 0, 0, b"::"),
    ("time", 0, 0, 0, 0, 0, b"12:30:15 ,5"),
    ("time", 0, 0, 0, 0, 0, b"12:30:15,"),
]

here = os.path.join(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)), "util")
os.makedirs(here, exist_ok=True)
for n, (op, size, present, fill, width, value, text) in enumerate(CASES):
    data = struct.pack("<BBBBBI", OPS.index(op), size, present, fill, width, value & 0xFFFFFFFF) + text
    with open(os.path.join(here, f"{n:02d}-{op}"), "wb") as f:
        f.write(data)
