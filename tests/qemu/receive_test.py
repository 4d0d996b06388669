#!/usr/bin/env python3
"""The receive cases on the qemu board, in virtual time (tools/qemu/vclock.py): bursts that overflow
the 32-byte receive buffer, and the lines sent after them at set pauses, each case at five phases of
the shell's 50 ms poll. What must hold in every run:

  - a line sent after the serial line has been quiet for a poll period runs (answered within a poll
    and a tick of its line end);
  - a line that does not run has been reported ("*** Failed or unknown command: ") after its first
    byte arrived and within 80 ms of its last (the silence of two ticks that ends a damaged line,
    then a poll, and a tick's slack); no report waits for the next line;
  - a piece of a line that runs on its own after a pause inside the line runs only after the line's
    loss was reported before the piece was sent.

    receive_test.py --elf ELF --plugin SO CASE...             every variant of the cases (--help lists them)
    receive_test.py --elf ELF --plugin SO --repeat N CASE...  the first variant of each N times: the
                                                              records must be byte-identical
Exits 77 (skipped) when QEMU, the image or the plugin is missing."""

import argparse
import dataclasses
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "qemu"))
import vclock  # noqa: E402

MS = 1000
POLL_US = 50 * MS
ANSWER_WITHIN_US = POLL_US + 10 * MS  # a poll, and the tick the line end fell in
REPORT_WITHIN_US = 80 * MS
START_US = 300 * MS  # after the start-up help screen
PHASES_US = (0, 12 * MS, 24 * MS, 36 * MS, 48 * MS)  # across the shell's poll period
REPORT = re.compile(rb"\*\*\* Failed or unknown command: ([^\r]*)\r\n")
STATUS = re.compile(rb"(LED[RGB])         : \r\n  on         : (yes|no)\r\n  pwm        : 0x([0-9A-F]{4})\r\n")


@dataclasses.dataclass
class Sent:
    """One line as sent: its bytes, and where they are on the wire."""
    text: bytes
    first_us: int = 0
    last_us: int = 0
    at_once: bool = False  # every byte at first_us, not at the line rate


class Run:
    """A run's record, read as the sender sees it."""

    def __init__(self, record, lines):
        self.record = record
        times = vclock.wire_times([(ln.first_us, ln.text, ln.at_once) for ln in lines])
        i = 0
        for ln in sorted(lines, key=lambda x: x.first_us):
            ln.first_us, ln.last_us = times[i][0], times[i + len(ln.text) - 1][0]
            i += len(ln.text)
        self.reports = []  # (time, head)
        self.statuses = []  # (time, group, on, pwm)
        for t, _, chunk in record.printed:
            self.reports += [(t, m.group(1)) for m in REPORT.finditer(chunk)]
            self.statuses += [(t, m.group(1).decode(), m.group(2) == b"yes", int(m.group(3), 16))
                              for m in STATUS.finditer(chunk)]

    def printed_in(self, start_us, end_us, pattern):
        return [t for t, _, chunk in self.record.printed if start_us <= t <= end_us and re.search(pattern, chunk)]

    def status(self, group, after_us):
        found = [s for s in self.statuses if s[1] == group and s[0] >= after_us]
        return found[0] if found else None


def tail_of(burst, text):
    """The line that ends a burst sent at the line rate, where it is on the wire."""
    assert burst.text.endswith(text)
    first = burst.first_us + round((len(burst.text) - len(text)) * vclock.BYTE_US)
    return Sent(text, first, burst.last_us)


def _fail(problems, what):
    problems.append(what)


def check_runs(run, line, pattern, problems):
    """A line sent after a quiet poll period: its answer comes within a poll and a tick."""
    if not run.printed_in(line.last_us, line.last_us + ANSWER_WITHIN_US, pattern):
        _fail(problems, f"{line.text!r} (sent {line.first_us / MS:.1f}-{line.last_us / MS:.1f} ms) was not answered "
                        f"within {ANSWER_WITHIN_US / MS:.0f} ms")


def check_ran_or_reported(run, line, ran, problems):
    """A line that did not run was reported after its first byte arrived, in time."""
    if ran:
        return
    late = line.last_us + REPORT_WITHIN_US
    if not [r for r in run.reports if line.first_us <= r[0] <= late]:
        _fail(problems, f"{line.text!r} (sent {line.first_us / MS:.1f}-{line.last_us / MS:.1f} ms) did not run and "
                        f"no report came by {late / MS:.1f} ms")


def check_reports_before(run, until_us, problems):
    """Every report of a loss came before until_us: none waits for the next line."""
    for t, head in run.reports:
        if t >= until_us:
            _fail(problems, f"report {head!r} at {t / MS:.0f} ms, after the next line arrived ({until_us / MS:.1f} ms)")


def check_report_within(run, after_us, problems):
    """The loss of a burst ending at after_us is reported within REPORT_WITHIN_US."""
    if not [r for r in run.reports if after_us <= r[0] <= after_us + REPORT_WITHIN_US]:
        _fail(problems, f"no report within {REPORT_WITHIN_US / MS:.0f} ms of the loss at {after_us / MS:.1f} ms")


# ---- The cases: each gives its lines for a start time and checks a run. ----

def paste_then_line(pause_ms, at_once):
    """40 bytes (39 x and a CR: the buffer keeps 32), then LEDB on after a pause shorter than a
    poll period, then LEDB status after 2 s; at the line rate, or each at once."""
    def lines(t0):
        burst = Sent(b"x" * 39 + b"\r", t0, at_once=at_once)
        on = Sent(b"LEDB on\r", t0 + (0 if at_once else round(40 * vclock.BYTE_US)) + pause_ms * MS,
                  at_once=at_once)
        status = Sent(b"LEDB status\r", on.first_us + 2000 * MS)
        return [burst, on, status]

    def check(run, lines, problems):
        burst, on, status = lines
        check_runs(run, status, rb"LEDB         : ", problems)
        st = run.status("LEDB", status.last_us)
        ran = st is not None and st[2]
        check_report_within(run, burst.last_us, problems)
        check_ran_or_reported(run, on, ran, problems)
        check_reports_before(run, status.first_us, problems)
    return lines, check


def returns_then_line(count, pause_ms):
    """count empty lines at once, then LEDB on after a pause of at least a poll period (it runs), then
    LEDB status 1 s later; a loss among the line ends is reported before LEDB on arrives."""
    def lines(t0):
        burst = Sent(b"\r" * count, t0)
        on = Sent(b"LEDB on\r", t0 + round(count * vclock.BYTE_US) + pause_ms * MS)
        status = Sent(b"LEDB status\r", on.first_us + 1000 * MS)
        return [burst, on, status]

    def check(run, lines, problems):
        burst, on, status = lines
        check_runs(run, on, rb"^CMD> ", problems)
        check_runs(run, status, rb"LEDB         : ", problems)
        st = run.status("LEDB", status.last_us)
        if st is None or not st[2]:
            _fail(problems, f"LEDB on did not run: {st}")
        check_reports_before(run, on.first_us, problems)
    return lines, check


def cut_line_then_next():
    """A line cut at the end of the buffer (33 bytes: its line end lost), then a line after the
    quiet, then the LEDs' status 3 s later: the cut line ran or was reported, the next one runs."""
    def lines(t0):
        burst = Sent(b"\r\rLEDR duty 12345\rLEDG duty 3000\r", t0)
        nxt = Sent(b"LEDB duty 777\r", t0 + 300 * MS)
        status = [Sent(f"{g} status\r".encode(), nxt.first_us + 3000 * MS + i * 200 * MS)
                  for i, g in enumerate(("LEDR", "LEDG", "LEDB"))]
        return [burst, nxt] + status

    def check(run, lines, problems):
        burst, nxt, r, g, b = lines
        for line in (nxt, r, g, b):
            check_runs(run, line, rb"(^CMD> |LED[RGB]         : )", problems)
        st = {grp: run.status(grp, nxt.last_us) for grp in ("LEDR", "LEDG", "LEDB")}
        if st["LEDR"] is None or st["LEDR"][3] != 12345:
            _fail(problems, f"LEDR duty 12345 (whole in the buffer) did not run: {st['LEDR']}")
        if st["LEDB"] is None or st["LEDB"][3] != 777:
            _fail(problems, f"LEDB duty 777 (after the quiet) did not run: {st['LEDB']}")
        ledg = tail_of(burst, b"LEDG duty 3000\r")
        check_ran_or_reported(run, ledg, st["LEDG"] is not None and st["LEDG"][3] == 3000, problems)
        check_reports_before(run, nxt.first_us, problems)
    return lines, check


def loss_then_pause(pause_ms):
    """Four LEDR on fill the buffer, LEDG on is lost whole; LEDB on follows after a pause shorter
    than a poll period; LEDB status and LEDG status 1 s later: each of LEDG on and LEDB on ran or
    was reported."""
    def lines(t0):
        burst = Sent(b"LEDR on\r" * 4 + b"LEDG on\r", t0)
        on = Sent(b"LEDB on\r", t0 + round(40 * vclock.BYTE_US) + pause_ms * MS)
        status = [Sent(f"{g} status\r".encode(), on.first_us + 1000 * MS + i * 200 * MS)
                  for i, g in enumerate(("LEDB", "LEDG"))]
        return [burst, on] + status

    def check(run, lines, problems):
        burst, on, b, g = lines
        for line, group in ((b, "LEDB"), (g, "LEDG")):
            check_runs(run, line, group.encode() + rb"         : ", problems)
        st = {grp: run.status(grp, b.last_us) for grp in ("LEDB", "LEDG")}
        check_ran_or_reported(run, on, st["LEDB"] is not None and st["LEDB"][2], problems)
        ledg = tail_of(burst, b"LEDG on\r")
        check_ran_or_reported(run, ledg, st["LEDG"] is not None and st["LEDG"][2], problems)
        check_reports_before(run, b.first_us, problems)
    return lines, check


def pause_inside_line():
    """32 line ends and "LEDB ", 500 ms of quiet, then "status\r". When a poll made room in time,
    nothing was lost and the whole line "LEDB status" runs; else the loss is reported in the quiet,
    before "status" is sent, which may then run on its own (or is reported too)."""
    def lines(t0):
        burst = Sent(b"\r" * 32 + b"LEDB ", t0)
        rest = Sent(b"status\r", t0 + round(37 * vclock.BYTE_US) + 500 * MS)
        return [burst, rest]

    def check(run, lines, problems):
        burst, rest = lines
        window = (rest.last_us, rest.last_us + ANSWER_WITHIN_US)
        if run.printed_in(*window, rb"LEDB         : "):
            return
        check_report_within(run, burst.last_us, problems)
        check_ran_or_reported(run, rest, bool(run.printed_in(*window, rb"SYSTEM STATUS")), problems)
    return lines, check


CASES = {
    "paste_then_line": [(f"{'at once' if o else 'line rate'}, pause {p} ms", paste_then_line(p, o))
                        for o in (False, True) for p in (25, 35)],
    "returns_then_line": [(f"{n} line ends, pause {p} ms", returns_then_line(n, p)) for n in (32, 40) for p in (100, 300)],
    "cut_line_then_next": [("", cut_line_then_next())],
    "loss_then_pause": [(f"pause {p} ms", loss_then_pause(p)) for p in (25, 35, 45)],
    "pause_inside_line": [("", pause_inside_line())],
}


def run_variant(args, make, t0):
    lines_of, check = make
    lines = lines_of(t0)
    until = max(ln.first_us for ln in lines) + 500 * MS
    record = vclock.run(args.elf, args.plugin, [(ln.first_us, ln.text, ln.at_once) for ln in lines], until)
    run = Run(record, lines)
    problems = []
    check(run, lines, problems)
    return record, problems


def main(argv):
    parser = argparse.ArgumentParser(prog="receive_test.py")
    parser.add_argument("--elf", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--repeat", type=int, default=0)
    parser.add_argument("cases", nargs="+", choices=sorted(CASES), metavar="CASE")
    args = parser.parse_args(argv)
    lacking = vclock.missing(args.elf, args.plugin)
    if lacking:
        print(f"skipped: {', '.join(lacking)} missing (tools/deps.sh check installs QEMU; make check builds the rest)")
        return vclock.SKIP
    if args.repeat:
        return 0 if all([repeat(args, case) for case in args.cases]) else 1
    failed = sum(check_case(args, case) for case in args.cases)
    print(f"{failed} failed")
    return 1 if failed else 0


def repeat(args, case):
    """The case's first variant args.repeat times: True when every record is the same."""
    label, make = CASES[case][0]
    records = []
    started = time.monotonic()
    for _ in range(args.repeat):
        record, _ = run_variant(args, make, START_US)
        records.append(json.dumps(record.to_json(), sort_keys=True))
    wall = time.monotonic() - started
    same = len(set(records)) == 1
    first = json.loads(records[0])
    print(f"{case} {label}: {args.repeat} runs, {len(first['arrived'])} bytes in, "
          f"{sum(len(c) for _, _, c in first['printed'])} bytes out in {len(first['printed'])} pieces, "
          f"{len(records[0])} bytes of record, {'identical' if same else 'DIFFERENT'}; {wall:.2f} s")
    return same


def check_case(args, case):
    """Every variant of the case at every phase; the number of runs that broke a rule."""
    failed = 0
    for label, make in CASES[case]:
        for phase in PHASES_US:
            record, problems = run_variant(args, make, START_US + phase)
            name = f"{case} {label} at +{phase / MS:.0f} ms".replace("  ", " ")
            outcome = ", ".join(f"{t / MS:.0f} ms {h.decode(errors='replace')!r}"
                                for t, h in Run(record, make[0](START_US + phase)).reports)
            print(f"{'FAIL' if problems else 'ok  '} {name}: reports [{outcome}]")
            for p in problems:
                print(f"     {p}")
            if problems:
                print("     output: " + " | ".join(f"{t / MS:.0f} ms {c!r}" for t, _, c in record.printed[1:]))
            failed += bool(problems)
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
