#!/usr/bin/env python3
"""Timing of the simulated board, read from corvane-sim's trace (--trace): the shell's polls, the
quiet wait before each send, the line rate, and the software clock against the tick over a day.

usage: trace_test.py CORVANE_SIM TRANSCRIPTS_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

CHAR = 12520     # cycles of one character on the console line
TICK = 480000    # cycles of one RTOS tick (10 ms)
QUIET = 4800000  # 100 ms without output
SIM = ""
TRANSCRIPTS = ""


def run_traced(script_name):
    """(output bytes, trace as a list of (cycles, direction, byte)) of a transcript's script."""
    return run_script_traced(os.path.join(TRANSCRIPTS, script_name))


def run_text_traced(text):
    """The same for a script given as its text."""
    with tempfile.TemporaryDirectory() as tmp:
        script_path = os.path.join(tmp, "x.script")
        with open(script_path, "w", encoding="ascii") as f:
            f.write(text)
        return run_script_traced(script_path)


def run_script_traced(script_path):
    with tempfile.TemporaryDirectory() as tmp:
        trace_path = os.path.join(tmp, "trace")
        result = subprocess.run([SIM, "--script", script_path, "--trace", trace_path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, timeout=600)
        if result.returncode != 0:
            raise AssertionError(f"corvane-sim exited with {result.returncode}: {result.stderr.decode()}")
        with open(trace_path, encoding="ascii") as f:
            trace = [(int(t), d, int(b, 16)) for t, d, b in (line.split() for line in f)]
    return result.stdout, trace


def runs(trace, direction):
    """The bytes of one direction grouped into runs sent back to back: [(first time, bytes)]."""
    groups = []
    last = None
    for t, d, b in trace:
        if d != direction:
            continue
        if last is not None and t == last + CHAR:
            groups[-1][1].append(b)
        else:
            groups.append((t, [b]))
        last = t
    return [(t, bytes(b)) for t, b in groups]


class Burst(unittest.TestCase):
    """burst.script sends "LEDR on\\rLEDG on\\r" at once; each command answers with a prompt."""

    @classmethod
    def setUpClass(cls):
        cls.output, cls.trace = run_traced("burst.script")
        cls.received = runs(cls.trace, "rx")
        cls.sent = runs(cls.trace, "tx")

    def test_the_two_commands_run_in_two_polls_50_ms_apart(self):
        burst_end = self.received[0][0] + (len(self.received[0][1]) - 1) * CHAR
        answers = [(t, text) for t, text in self.sent if t > burst_end][:2]
        self.assertEqual([text for _, text in answers], [b"CMD> ", b"CMD> "])
        self.assertEqual(answers[1][0] - answers[0][0], 5 * TICK)
        for t, _ in answers:
            self.assertEqual((t - CHAR) % TICK, 0, "a poll starts on a tick; its first byte leaves a character later")

    def test_each_send_starts_when_the_line_has_been_quiet_for_100_ms(self):
        self.assertEqual(len(self.received), 3)
        for start, _ in self.received:
            last_sent = max(t for t, d, _ in self.trace if d == "tx" and t < start)
            self.assertEqual(start, last_sent + QUIET + CHAR)

    def test_the_same_script_gives_the_same_bytes_at_the_same_times(self):
        self.assertEqual(run_traced("burst.script"), (self.output, self.trace))

    def test_bytes_go_both_ways_back_to_back_at_the_line_rate(self):
        self.assertEqual(self.received[0][1], b"LEDR on\rLEDG on\r")
        self.assertEqual(b"".join(text for _, text in self.sent), self.output)
        self.assertTrue(self.sent[0][1].startswith(b"-" * 62 + b"\r\nCorvane Board Shell\r\n"))
        self.assertTrue(self.sent[0][1].endswith(b"CMD> "), "the help screen leaves in one gap-free run")
        self.assertEqual(self.sent[0][0], CHAR, "the first byte is sent at power-up")


class Day(unittest.TestCase):
    """day.script waits 24 h, then asks for the time and the date."""

    def test_the_clock_reads_the_start_value_plus_the_ticks_to_the_hundredth(self):
        output, trace = run_traced("day.script")
        shown = re.search(rb"SW time (\d\d):(\d\d):(\d\d),(\d\d)\r\n", output)
        self.assertIsNotNone(shown)
        answer = [t for t, text in runs(trace, "tx") if text.startswith(b"SW time")][0]
        ticks = (answer - CHAR) // TICK  # the poll's tick: its hook has run
        hundredths = (((17 * 60 + 51) * 60 + 31) * 100 + ticks) % (24 * 60 * 60 * 100)
        expected = (hundredths // 360000, hundredths // 6000 % 60, hundredths // 100 % 60, hundredths % 100)
        self.assertEqual(tuple(int(g) for g in shown.groups()), expected)
        self.assertGreaterEqual(ticks, 24 * 60 * 60 * 100)
        self.assertIn(b"SW date 23.07.2012\r\n", output)


class TaskList(unittest.TestCase):
    """The status column is each task's state when the report is made. Task1 sleeps 100 ticks at a
    time: between its wakes it is blocked (B); on the tick it wakes it is ready (R), as the Shell, of
    higher priority, still holds the CPU. A wall-clock board meets either by chance; here a script
    decides which."""

    ROWS = re.compile(rb"\r\nShell\t\t(.)\t1\t\d+\t0\r\nIDLE\t\t(.)\t0\t\d+\t2\r\nTask1\t\t(.)\t0\t\d+\t1\r\n")

    def states(self, output):
        return [m.groups() for m in self.ROWS.finditer(output)]

    def test_between_its_wakes_task1_is_blocked(self):
        output, _ = run_traced("status.script")
        self.assertEqual(self.states(output), [(b"R", b"R", b"B")] * 2)

    def test_on_the_tick_it_wakes_task1_is_ready_behind_the_shell(self):
        # Task1 first runs, and starts its sleep, when the Shell first sleeps after the help screen;
        # the Shell then polls on that tick plus multiples of 5, so a poll falls on Task1's wake.
        _, trace = run_traced("startup.script")
        help_end = max(t for t, d, _ in trace if d == "tx")
        wake = (help_end - CHAR) // TICK + 100
        output, trace = run_text_traced(f"wait {(wake - 2) * 10}ms\nsend status\\r\n")
        typed_end = max(t for t, d, _ in trace if d == "rx")
        answer = min(t for t, d, _ in trace if d == "tx" and t > typed_end)
        self.assertEqual((answer - CHAR) // TICK, wake, "the status runs on the tick Task1 wakes")
        self.assertEqual(self.states(output), [(b"R", b"R", b"R")])


if __name__ == "__main__":
    SIM, TRANSCRIPTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
