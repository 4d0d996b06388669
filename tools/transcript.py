#!/usr/bin/env python3
"""Transcripts of the serial console: the script format and the comparison of outputs.

A transcript is NAME.script (what is typed, and when) with NAME.expected beside it (the exact bytes
the firmware sends from power-up on, CR LF as sent). Two placeholders in an expected text match
what legitimately differs from board to board:

    {{NUM}}   one or more decimal digits
    {{TEXT}}  one or more characters other than CR and LF

Script: the format is described in tools/README.md ("Scripts"); this module is its one Python
parser, and boards/host/outside/script.cpp the C++ one. Both obey the table of cases in
tests/sim/script_cases.tsv. A script is bytes: a send's text stands for its own bytes.

Command line:
    transcript.py compare EXPECTED ACTUAL   exit 0 on a match, else print the difference, exit 1
    transcript.py check SCRIPT...           parse scripts, print their steps; exit 2 on an error
    transcript.py runs-on BOARD SCRIPT...   print those of the scripts that run on BOARD, one a line;
                                            exit 2 on an error
"""

import dataclasses
import re
import sys
from typing import List, Optional, Sequence, Tuple, Union

BOARDS = ("host", "chip", "kl25z", "qemu")

_PLACEHOLDERS = {b"NUM": b"[0-9]+", b"TEXT": b"[^\r\n]+"}
_PLACEHOLDER = re.compile(rb"\{\{([A-Za-z_]*)\}\}")
_UNITS_MS = {"ms": 1, "s": 1000, "min": 60_000, "h": 3_600_000}
MAX_WAIT_MS = 87660 * 3_600_000  # ten years of 365.25 days, for one wait and for a script's waits
_BLANK = " \t\r\f\v"
_WAIT = re.compile(r"([0-9]+) ?(ms|s|min|h)")
_BOARDS_LINE = re.compile(r"#[ \t\r\f\v]*boards[ \t\r\f\v]*:(.*)")
_BOARD_SEPARATORS = re.compile(r"[, \t\r\f\v]+")
_SIMPLE_ESCAPES = {"r": b"\r", "n": b"\n", "t": b"\t", "0": b"\0", "\\": b"\\"}
_EXCERPT_LIMIT = 40


class ScriptError(Exception):
    """A malformed script; the message names the file and the line."""


class ExpectedError(Exception):
    """An expected text that cannot be used, such as an unknown placeholder."""


@dataclasses.dataclass(frozen=True)
class Send:
    data: bytes
    line: int


@dataclasses.dataclass(frozen=True)
class Wait:
    ms: int
    line: int


Step = Union[Send, Wait]


@dataclasses.dataclass(frozen=True)
class Script:
    steps: Tuple[Step, ...]
    boards: Optional[frozenset]  # None: every board

    def runs_on(self, board: str) -> bool:
        return self.boards is None or board in self.boards


def excerpt(text: str, limit: int = _EXCERPT_LIMIT) -> str:
    """At most `limit` characters of a script's text (bytes as latin-1 characters), each outside
    printable ASCII written as an escape; "..." marks a cut. For messages that quote input."""
    out = []
    for ch in text[:limit]:
        code = ord(ch)
        if ch in "\r\n\t":
            out.append({"\r": "\\r", "\n": "\\n", "\t": "\\t"}[ch])
        elif code < 0x20 or code >= 0x7F:
            out.append(f"\\x{code:02X}")
        else:
            out.append(ch)
    return "".join(out) + ("..." if len(text) > limit else "")


def _unescape(text: str, where: str) -> bytes:
    out = bytearray()
    i = 0
    while i < len(text):
        ch = text[i]
        if ch != "\\":
            out += ch.encode("latin-1")
            i += 1
            continue
        esc = text[i + 1 : i + 2]
        if esc in _SIMPLE_ESCAPES:
            out += _SIMPLE_ESCAPES[esc]
            i += 2
        elif esc == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", text[i + 2 : i + 4]):
            out.append(int(text[i + 2 : i + 4], 16))
            i += 4
        else:
            width = 4 if esc == "x" else 2
            raise ScriptError(f"{where}: bad escape '{excerpt(text[i:i + width])}' (use \\r \\n \\t \\0 \\\\ \\xHH)")
    return bytes(out)


def parse_script(text: Union[str, bytes], name: str = "<script>") -> Script:
    """Parses a script (its bytes, or text taken as UTF-8); raises ScriptError naming the first
    malformed line."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    steps: List[Step] = []
    boards: Optional[frozenset] = None
    total_ms = 0
    for number, line in enumerate(text.decode("latin-1").split("\n"), start=1):
        if line.endswith("\r"):
            line = line[:-1]  # a script saved with CR LF line ends
        where = f"{name}:{number}"
        if line.strip(_BLANK) == "":
            continue
        if line.startswith("#"):
            found = _BOARDS_LINE.fullmatch(line)
            if found:
                names = [b for b in _BOARD_SEPARATORS.split(found.group(1)) if b]
                unknown = [b for b in names if b not in BOARDS]
                if boards is not None:
                    raise ScriptError(f"{where}: a second '# boards:' line")
                if not names or unknown:
                    raise ScriptError(f"{where}: '# boards:' takes names from {', '.join(BOARDS)}, "
                                      f"not '{excerpt(found.group(1))}'")
                boards = frozenset(names)
            continue
        if line.startswith("send "):
            steps.append(Send(_unescape(line[len("send ") :], where), number))
        elif line.startswith("wait "):
            duration = line[len("wait ") :]
            found = _WAIT.fullmatch(duration)
            if not found:
                raise ScriptError(f"{where}: 'wait' takes a whole number with ms, s, min or h, "
                                  f"not '{excerpt(duration)}'")
            digits = found.group(1).lstrip("0") or "0"  # int() refuses thousands of digits
            ms = (int(digits) if len(digits) <= 15 else MAX_WAIT_MS + 1) * _UNITS_MS[found.group(2)]
            total_ms += ms
            if ms > MAX_WAIT_MS:
                raise ScriptError(f"{where}: 'wait' is at most ten years (87660 h), not '{excerpt(duration)}'")
            if total_ms > MAX_WAIT_MS:
                raise ScriptError(f"{where}: the waits add up to more than ten years")
            steps.append(Wait(ms, number))
        else:
            raise ScriptError(f"{where}: unknown directive '{excerpt(line)}' (send TEXT, wait DURATION)")
    return Script(tuple(steps), boards)


def load_script(path: str) -> Script:
    with open(path, "rb") as f:
        return parse_script(f.read(), path)


def _lines(data: bytes) -> List[bytes]:
    """Splits after each LF, keeping the line ends; a final partial line (the prompt) is a line."""
    return data.splitlines(keepends=True) if data else []


def _line_pattern(line: bytes) -> "re.Pattern[bytes]":
    parts = []
    pos = 0
    for found in _PLACEHOLDER.finditer(line):
        name = found.group(1)
        if name not in _PLACEHOLDERS:
            raise ExpectedError(f"unknown placeholder '{found.group(0).decode('latin-1')}'"
                                " (use {{NUM}} or {{TEXT}})")
        parts.append(re.escape(line[pos : found.start()]))
        parts.append(_PLACEHOLDERS[name])
        pos = found.end()
    parts.append(re.escape(line[pos:]))
    return re.compile(b"".join(parts))


class Expected:
    """An expected text, ready to be matched. Placeholders never match CR or LF, so the lines of a
    matching output pair off one to one with the expected lines."""

    def __init__(self, data: bytes):
        self.lines = _lines(data)
        self.patterns = [_line_pattern(line) for line in self.lines]

    def line_matches(self, index: int, actual: bytes) -> bool:
        return self.patterns[index].fullmatch(actual) is not None

    def matches(self, actual: bytes) -> bool:
        got = _lines(actual)
        return len(got) == len(self.lines) and all(self.line_matches(i, g) for i, g in enumerate(got))


def visible(line: bytes) -> str:
    """The line with its control characters (and any non-ASCII byte) written as escapes."""
    out = []
    for b in line:
        if b == 0x0D:
            out.append("\\r")
        elif b == 0x0A:
            out.append("\\n")
        elif b == 0x09:
            out.append("\\t")
        elif b == 0x5C:
            out.append("\\\\")
        elif b < 0x20 or b >= 0x7F:
            out.append(f"\\x{b:02X}")
        else:
            out.append(chr(b))
    return "".join(out)


_ALIGN_LIMIT = 4_000_000  # cells of the alignment table; beyond it lines are paired in order


def _align(expected: Expected, got: Sequence[bytes]) -> List[Tuple[Optional[int], Optional[int]]]:
    """Pairs expected and actual lines by a longest common subsequence under the placeholder
    match: (e, a) for a matching pair, (e, None) for a missing line, (None, a) for an extra one."""
    n, m = len(expected.lines), len(got)
    head = 0
    while head < min(n, m) and expected.line_matches(head, got[head]):
        head += 1
    tail = 0
    while tail < min(n, m) - head and expected.line_matches(n - 1 - tail, got[m - 1 - tail]):
        tail += 1
    pairs: List[Tuple[Optional[int], Optional[int]]] = [(i, i) for i in range(head)]
    rows, cols = n - head - tail, m - head - tail
    middle: List[Tuple[Optional[int], Optional[int]]] = []
    if rows * cols <= _ALIGN_LIMIT:
        same = [[expected.line_matches(head + i, got[head + j]) for j in range(cols)] for i in range(rows)]
        length = [[0] * (cols + 1) for _ in range(rows + 1)]
        for i in range(rows - 1, -1, -1):
            for j in range(cols - 1, -1, -1):
                length[i][j] = (length[i + 1][j + 1] + 1 if same[i][j]
                                else max(length[i + 1][j], length[i][j + 1]))
        i = j = 0
        while i < rows or j < cols:
            if i < rows and j < cols and same[i][j]:
                middle.append((head + i, head + j))
                i += 1
                j += 1
            elif i < rows and (j == cols or length[i + 1][j] >= length[i][j + 1]):
                middle.append((head + i, None))
                i += 1
            else:
                middle.append((None, head + j))
                j += 1
    else:
        for k in range(max(rows, cols)):
            e = head + k if k < rows else None
            a = head + k if k < cols else None
            if e is not None and a is not None and not expected.line_matches(e, got[a]):
                middle += [(e, None), (None, a)]
            else:
                middle.append((e, a))
    pairs += middle
    pairs += [(n - tail + k, m - tail + k) for k in range(tail)]
    return pairs


def difference(expected_data: bytes, actual: bytes, context: int = 2, limit: int = 120) -> str:
    """A readable line-by-line difference: '-' lines expected and missing, '+' lines received and
    not expected, ' ' matching context; each with its line number (expected/actual). Empty when
    the output matches."""
    expected = Expected(expected_data)
    got = _lines(actual)
    if expected.matches(actual):
        return ""
    pairs = _align(expected, got)
    changed = [k for k, (e, a) in enumerate(pairs) if e is None or a is None]
    shown = set()
    for k in changed:
        shown.update(range(max(0, k - context), min(len(pairs), k + context + 1)))
    out = [f"{len(expected.lines)} lines expected, {len(got)} received; "
           "'-' expected but missing, '+' received but not expected"]
    last = -1
    for k in sorted(shown):
        if len(out) > limit:
            out.append(f"... ({sum(1 for c in changed if c >= k)} more differing lines not shown)")
            break
        if k != last + 1:
            out.append("@@")
        last = k
        e, a = pairs[k]
        if e is not None and a is not None:
            out.append(f"  {e + 1:4}/{a + 1:<4} {visible(got[a])}")
        elif e is not None:
            out.append(f"- {e + 1:4}/     {visible(expected.lines[e])}")
        else:
            out.append(f"+     /{a + 1:<4} {visible(got[a])}")
    return "\n".join(out) + "\n"


def compare(expected_data: bytes, actual: bytes) -> Tuple[bool, str]:
    """(True, "") on a match, else (False, the difference)."""
    text = difference(expected_data, actual)
    return text == "", text


def _describe(step: Step) -> str:
    if isinstance(step, Send):
        return f"{step.line}: send {visible(step.data)}"
    return f"{step.line}: wait {step.ms}ms"


def main(argv: Sequence[str]) -> int:
    if len(argv) == 3 and argv[0] == "compare":
        try:
            with open(argv[1], "rb") as f:
                expected = f.read()
            with open(argv[2], "rb") as f:
                actual = f.read()
            ok, text = compare(expected, actual)
        except (OSError, ExpectedError) as err:
            print(f"transcript.py: {err}", file=sys.stderr)
            return 2
        if not ok:
            print(f"output differs from {argv[1]}:")
            sys.stdout.write(text)
        return 0 if ok else 1
    if len(argv) >= 2 and argv[0] == "check":
        for path in argv[1:]:
            try:
                script = load_script(path)
            except (OSError, ScriptError) as err:
                print(f"transcript.py: {err}", file=sys.stderr)
                return 2
            boards = "every board" if script.boards is None else ", ".join(sorted(script.boards))
            print(f"{path}: runs on {boards}")
            for step in script.steps:
                print(f"  {_describe(step)}")
        return 0
    if len(argv) >= 2 and argv[0] == "runs-on" and argv[1] in BOARDS:
        chosen = []
        for path in argv[2:]:
            try:
                if load_script(path).runs_on(argv[1]):
                    chosen.append(path)
            except (OSError, ScriptError) as err:
                print(f"transcript.py: {err}", file=sys.stderr)
                return 2
        for path in chosen:
            print(path)
        return 0
    print(__doc__.split("Command line:")[1].rstrip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
