#!/usr/bin/env python3
"""Writes the seed corpus of fuzz-shell and fuzz-board (fuzz/corpus/shell/, fuzz/corpus/board/).

fuzz-shell input: chunks, each a control byte (length in the low 6 bits; in the top 2 what follows:
0 nothing, 1 a reader call and a quiet poll period, 2 a reader call while the stream goes on, 3 one
tick) and the bytes. fuzz-board input: chunks, each a gap byte (milliseconds of silence before
the burst) and a length byte, then the bytes; a longer silence is empty bursts. Seeds are command sessions: every command
of the language, good and bad, one per poll, and a few bursts. The transcript scripts of
tests/transcripts/ are added when present (their "send" texts, and "wait" as the gap).

    make_shell_seeds.py [FOLDER]    writes FOLDER/shell/ and FOLDER/board/ (default: beside this file)"""
import glob
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT = sys.argv[1] if len(sys.argv) > 1 else HERE
sys.path.insert(0, os.path.join(ROOT, "tools"))
import transcript  # noqa: E402  the one parser of the script format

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


def shell_seed(sends):
    """sends: byte strings, each one burst followed by one reader call and a quiet poll period; a
    burst longer than 63 bytes goes on as one stream, with a reader call every 192 bytes (a poll
    every 50 ms at the line rate)."""
    data = b""
    for raw in sends:
        since_call = 0
        while raw:
            piece, raw = raw[:63], raw[63:]
            since_call += len(piece)
            if not raw:
                event = 0x40
            elif since_call >= 192:
                event, since_call = 0x80, 0
            else:
                event = 0x00
            data += bytes([event | len(piece)]) + piece
    return data


def board_seed(sends, gaps=None):
    """sends: byte strings; gaps: milliseconds of silence before each (default 200), longer ones
    than a gap byte holds as empty bursts before."""
    data = b""
    for n, raw in enumerate(sends):
        gap = gaps[n] if gaps else 200
        while gap > 255:
            data += bytes([255, 0])
            gap -= 255
        while raw:
            piece, raw = raw[:255], raw[255:]
            data += bytes([gap, len(piece)]) + piece
            gap = 0
    return data


def transcript_inputs():
    """The transcript scripts (tests/transcripts/*.script): their "send" texts and the "wait"
    before each, in milliseconds (at most 1020: the seconds past it are the clock's alone)."""
    sessions = []
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "transcripts", "*.script"))):
        sends, gaps, gap = [], [], 200
        for step in transcript.load_script(path).steps:
            if isinstance(step, transcript.Send):
                sends.append(step.data)
                gaps.append(gap)
                gap = 200
            else:
                gap = min(step.ms, 1020)
        if sends:
            sessions.append((os.path.basename(path)[:-7], sends, gaps))
    return sessions


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def lines(session):
    return [line.encode("latin-1") + b"\r" for line in session]


for n, session in enumerate(SESSIONS):
    write(os.path.join(OUT, "shell"), f"{n:02d}", shell_seed(lines(session)))
    write(os.path.join(OUT, "board"), f"{n:02d}", board_seed(lines(session)))
for n, burst in enumerate(BURSTS):
    write(os.path.join(OUT, "shell"), f"burst{n}", shell_seed([burst]))
    write(os.path.join(OUT, "board"), f"burst{n}", board_seed([burst], [20]))
for name, sends, gaps in transcript_inputs():
    write(os.path.join(OUT, "shell"), f"transcript-{name}", shell_seed(sends))
    write(os.path.join(OUT, "board"), f"transcript-{name}", board_seed(sends, gaps))
