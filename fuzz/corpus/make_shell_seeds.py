#!/usr/bin/env python3
"""Writes the seed corpus of fuzz-shell and fuzz-board (fuzz/corpus/shell/, fuzz/corpus/board/).

fuzz-shell input: chunks, each a control byte (length in the low 6 bits, reader calls after it in
the top 2) and the bytes. fuzz-board input: chunks, each a gap byte (milliseconds of silence before
the burst, times 4) and a length byte, then the bytes. Seeds are command sessions: every command
of the language, good and bad, one per poll, and a few bursts. The transcript scripts of
tests/transcripts/ are added when present (their input lines)."""
import glob
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

SESSIONS = [
    ["help"], ["status"], ["FSSH1 help"], ["FSSH1 status"], ["#status"], ["#"], ["Help"], ["help "],
    ["date"], ["time"], ["date 24.12.2026"], ["date 31.02.2013"], ["date 1.1.13"], ["date "],
    ["date 22/07/2012"], ["time 18:00:00"], ["time 23:59:59,99"], ["time 24:00:00"], ["time 12:30"],
    ["time 280:00:00"], ["timer"], ["FSSH1 date"],
    ["LEDR on", "LEDR neg", "LEDR neg"], ["LEDG off"], ["LEDB neg"], ["LEDR status"], ["LEDG help"],
    ["LEDR duty 50%"], ["LEDG duty 0x8000"], ["LEDB duty 65535"], ["LEDR duty 65536"],
    ["LEDR duty 101%"], ["LEDR duty 0x"], ["LEDR duty 0x10000"], ["LEDR duty abc"], ["LEDR duty "],
    ["LEDR duty 50 %"], ["LEDR duty  0x10"], ["LEDR duty 10abc"], ["LEDR duty 0x32%"], ["ledr on"],
    ["LEDR on "], ["LEDR", "LEDRon", "LEDR dutyx"],
    ["date 01.01.2013xxxxxxxxxxxxxxxx"],     # 30 characters: executed
    ["LEDR duty 50%xxxxxxxxxxxxxxxxxxx"],    # 31 characters: never executed
    ["#LEDG duty 0x4000 and much more text after it"],
    ["LEDR\bon", "LEDR on\x7f", "\x1b[A"],
]
BURSTS = [
    b"LEDR on\rLEDG on\rLEDB on\r",
    b"LEDR on\r\nLEDR off\r\n\r\n",
    b"LE\0DR on\r\0\0help\n",
    b"x" * 40 + b"\rLEDB on\r",
    b"status\r" * 4,
]


def shell_seed(lines):
    data = b""
    for line in lines:
        raw = line.encode("latin-1") + b"\r"
        while raw:
            piece, raw = raw[:63], raw[63:]
            data += bytes([0x40 | len(piece)]) + piece
    return data


def board_seed(lines, gap=60):
    data = b""
    for line in lines:
        raw = line.encode("latin-1") + b"\r"
        while raw:
            piece, raw = raw[:255], raw[255:]
            data += bytes([gap // 4, len(piece)]) + piece
    return data


def transcript_inputs():
    """Input lines of the transcript scripts: lines beginning with "> " are what is typed."""
    sessions = []
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "transcripts", "*.script"))):
        with open(path, encoding="latin-1") as f:
            typed = [m.group(1) for m in (re.match(r"^> ?(.*)$", l.rstrip("\n")) for l in f) if m]
        if typed:
            sessions.append((os.path.basename(path)[:-7], typed))
    return sessions


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


for target, make in (("shell", shell_seed), ("board", board_seed)):
    folder = os.path.join(HERE, target)
    for n, lines in enumerate(SESSIONS):
        write(folder, f"{n:02d}", make(lines))
    for n, burst in enumerate(BURSTS):
        write(folder, f"burst{n}", make([burst.decode("latin-1")[:-1]]) if target == "shell"
              else bytes([5, len(burst)]) + burst)
    for name, typed in transcript_inputs():
        write(folder, f"transcript-{name}", make(typed))
