#!/usr/bin/env python3
"""Timing of the simulated board, read from corvane-sim's trace (--trace): the shell's polls, the
quiet wait before each send, the line rate, the software clock against the tick over a day, and the
LED channels' compare values; and the value-change dump (--vcd) of the same run, read by a small
reader here and by GTKWave's own converters (vcd2fst, fst2vcd).

usage: trace_test.py CORVANE_SIM TRANSCRIPTS_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CHAR = 12520     # cycles of one character on the console line
TICK = 480000    # cycles of one RTOS tick (10 ms)
QUIET = 4800000  # 100 ms without output
BIT = CHAR // 10  # 8N1
PWM_PERIOD = 96000  # cycles of the LED channels' 2 ms period
SIM = ""
TRANSCRIPTS = ""


def run_traced(script_name):
    """(output bytes, trace as a list of (cycles, direction, byte)) of a transcript's script."""
    return run_script_traced(os.path.join(TRANSCRIPTS, script_name))


def run_text_traced(text, with_pwm=False):
    """The same for a script given as its text."""
    with tempfile.TemporaryDirectory() as tmp:
        script_path = os.path.join(tmp, "x.script")
        with open(script_path, "w", encoding="ascii") as f:
            f.write(text)
        return run_script_traced(script_path, with_pwm)


def run_script_traced(script_path, with_pwm=False, vcd=None):
    """The bytes of the trace, and with_pwm its compare values too: [(cycles, "pwm", channel, value)]."""
    with tempfile.TemporaryDirectory() as tmp:
        trace_path = os.path.join(tmp, "trace")
        extra = ["--vcd", vcd] if vcd else []
        result = subprocess.run([SIM, "--script", script_path, "--trace", trace_path] + extra,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, timeout=600)
        if result.returncode != 0:
            raise AssertionError(f"corvane-sim exited with {result.returncode}: {result.stderr.decode()}")
        trace = []
        with open(trace_path, encoding="ascii") as f:
            for line in f:
                fields = line.split()
                if fields[1] == "pwm":
                    if with_pwm:
                        trace.append((int(fields[0]), "pwm", fields[2], int(fields[3])))
                else:
                    trace.append((int(fields[0]), fields[1], int(fields[2], 16)))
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

    def test_the_two_commands_run_in_one_poll(self):
        burst_end = self.received[0][0] + (len(self.received[0][1]) - 1) * CHAR
        answers = [(t, text) for t, text in self.sent if t > burst_end][:1]
        self.assertEqual([text for _, text in answers], [b"CMD> CMD> "], "both prompts back to back")
        self.assertEqual((answers[0][0] - CHAR) % TICK, 0,
                         "a poll starts on a tick; its first byte leaves a character later")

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


class LedChannels(unittest.TestCase):
    """The trace's compare values: the power-up state, then each change when the command runs."""

    def test_each_duty_change_is_traced_with_its_time_channel_and_compare_value(self):
        _, trace = run_text_traced("send LEDR duty 50%\\r\nsend LEDB on\\r\nsend LEDB on\\r\nsend LEDB neg\\r\n",
                                   with_pwm=True)
        pwm = [(t, channel, value) for t, d, *rest in trace if d == "pwm" for channel, value in [rest]]
        self.assertEqual([(c, v) for _, c, v in pwm],
                         [("red", 24000), ("red", 0), ("green", 24000), ("green", 0), ("blue", 24000), ("blue", 0),
                          ("red", 23999), ("blue", 47999), ("blue", 0)],
                         "each driver starts at half duty and its LED is switched off; (48000 x ratio + 32768) >> 16;"
                         " a repeated 'on' changes nothing")
        self.assertEqual({t for t, _, _ in pwm[:6]}, {0}, "the three channels start at power-up")
        prompts = [t for t, d, *rest in trace if d == "tx" and rest[0] == ord(">")]
        typed = [t for t, d, *_ in trace if d == "rx"]
        for t, _, _ in pwm[6:]:
            self.assertEqual(t % TICK, 0, "a command runs in the shell's poll, on a tick")
            self.assertLess(max(x for x in typed if x < t), t)
            self.assertLess(t, min(p for p in prompts if p > t), "before its prompt leaves")


def read_vcd(text):
    """A small reader of the dumps this program writes: ({name: id}, {id: width}, [(ns, id, value)]).
    It checks the structure: declarations before $enddefinitions, times strictly increasing, each
    change of a declared identifier with a value of its width."""
    header, _, body = text.partition("$enddefinitions $end")
    assert body, "no $enddefinitions"
    names, widths = {}, {}
    for width, ident, name in re.findall(r"\$var wire (\d+) (\S+) (\S+)(?: \[\d+:\d+\])? \$end", header):
        names[name] = ident
        widths[ident] = int(width)
    changes, now = [], None
    for token in body.replace("$dumpvars", " ").replace("$end", " ").split("\n"):
        token = token.strip()
        if not token:
            continue
        if token.startswith("#"):
            time_ns = int(token[1:])
            assert now is None or time_ns > now, f"time {time_ns} after {now}"
            now = time_ns
        elif token.startswith("b"):
            value, ident = token[1:].split()
            assert widths[ident] > 1 and len(value) <= widths[ident] and set(value) <= {"0", "1"}, token
            changes.append((now if now is not None else 0, ident, int(value, 2)))
        else:
            assert token[0] in "01" and widths[token[1:]] == 1, token
            changes.append((now if now is not None else 0, token[1:], int(token[0])))
    return names, widths, changes


def ns(cycles):
    return cycles * 125 // 6


def decode_line(changes, ident):
    """The bytes on a serial line, sampled in the middle of each bit from each start bit's edge."""
    edges = [(t, v) for t, i, v in changes if i == ident]

    def level(at):
        value = 1
        for t, v in edges:
            if t > at:
                break
            value = v
        return value

    data, t_busy = bytearray(), -1
    for t, v in edges:
        if v == 0 and t > t_busy:
            bits = [level(t + ns(BIT * (k + 1) + BIT // 2)) for k in range(8)]
            data.append(sum(b << k for k, b in enumerate(bits)))
            t_busy = t + ns(9 * BIT)
    return bytes(data)


class ValueChangeDump(unittest.TestCase):
    """--vcd: the serial lines carry what was sent and received, the pins the duty, the compare
    values the trace's; GTKWave's converters read the same changes."""

    SCRIPT = "send LEDR duty 25%\\r\nwait 10ms\nsend LEDG duty 0x8000\\r\nsend status\\r\n"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.vcd_path = os.path.join(cls.tmp.name, "run.vcd")
        script_path = os.path.join(cls.tmp.name, "x.script")
        with open(script_path, "w", encoding="ascii") as f:
            f.write(cls.SCRIPT)
        cls.output, cls.trace = run_script_traced(script_path, with_pwm=True, vcd=cls.vcd_path)
        with open(cls.vcd_path, encoding="ascii") as f:
            cls.text = f.read()
        cls.names, cls.widths, cls.changes = read_vcd(cls.text)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_it_declares_the_pins_the_compare_values_and_the_serial_lines(self):
        self.assertIn("$timescale 1ns $end", self.text)
        self.assertEqual(set(self.names), {"led_red", "led_green", "led_blue", "red_compare", "green_compare",
                                           "blue_compare", "uart0_tx", "uart0_rx"})
        self.assertEqual(self.widths[self.names["red_compare"]], 16)

    def test_the_serial_lines_carry_the_bytes_sent_and_received(self):
        self.assertEqual(decode_line(self.changes, self.names["uart0_tx"]), self.output)
        received = bytes(b for _, d, *rest in self.trace if d == "rx" for b in rest)
        self.assertEqual(decode_line(self.changes, self.names["uart0_rx"]), received)
        self.assertEqual(received, b"LEDR duty 25%\rLEDG duty 0x8000\rstatus\r")

    def test_the_compare_values_are_the_traces_and_the_pins_are_low_for_them(self):
        for colour in ("red", "green", "blue"):
            last = {}  # the value of each instant, its last change
            for t, d, *rest in self.trace:
                if d == "pwm" and rest[0] == colour:
                    last[ns(t)] = rest[1]
            expected, value = [], 0
            for t in sorted(last):
                if last[t] != value:
                    expected.append((t, last[t]))
                    value = last[t]
            dumped = [(t, v) for t, i, v in self.changes if i == self.names[colour + "_compare"]][1:]  # after $dumpvars
            self.assertEqual(dumped, expected, colour)
        for colour, compare in (("red", 11999), ("green", 24000)):
            with self.subTest(colour=colour):
                edges = [(t, v) for t, i, v in self.changes if i == self.names["led_" + colour]]
                falls = [t for t, v in edges if v == 0]
                lows = [rise - fall for fall in falls for rise in [next((t for t, v in edges if t > fall and v), None)]
                        if rise is not None]
                self.assertGreater(len(lows), 10)
                self.assertTrue(all(abs(low - ns(2 * compare)) <= 1 for low in lows[1:]), lows[:5])
                self.assertTrue(all(abs((b - a) - ns(PWM_PERIOD)) <= 1 for a, b in zip(falls[1:], falls[2:])))
        self.assertEqual({v for t, i, v in self.changes if i == self.names["led_blue"]}, {1},
                         "blue stays dark: its start at half duty and its switching off are one instant")

    def test_gtkwave_reads_the_same_changes(self):
        if not (shutil.which("vcd2fst") and shutil.which("fst2vcd")):
            self.fail("GTKWave's vcd2fst and fst2vcd are missing: tools/deps.sh check installs gtkwave")
        fst = os.path.join(self.tmp.name, "run.fst")
        subprocess.run(["vcd2fst", self.vcd_path, fst], check=True, capture_output=True, timeout=120)
        again = subprocess.run(["fst2vcd", fst], check=True, capture_output=True, timeout=120).stdout.decode()
        names, _, changes = read_vcd(again)
        self.assertEqual(set(names), set(self.names))
        for name, ident in self.names.items():
            with self.subTest(signal=name):
                mine = [(t, v) for t, i, v in self.changes if i == ident and t > 0]
                theirs = [(t, v) for t, i, v in changes if i == names[name] and t > 0]
                self.assertEqual(theirs, mine)


if __name__ == "__main__":
    SIM, TRANSCRIPTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
