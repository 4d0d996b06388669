#!/usr/bin/env python3
"""Tests of tools/console_runner.py against a fake firmware: this file run as
`test_console_runner.py --fake MODE` plays a console on its standard input and output."""

import os
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "console_runner.py")

BANNER = b"Fake Shell\r\nCMD> "


def fake_firmware(mode: str, rx, tx) -> None:
    """Power-up output after a pause, then one answer per line ended by CR: "got <hex of the line's
    bytes>" in two pieces with a short gap; a line starting with "#" is silent. Input that arrives
    before the power-up output or while an answer is being sent is reported as "EARLY"."""
    def put(data: bytes) -> None:
        tx(data)

    os.set_blocking(rx, False)

    def early() -> bool:
        try:
            return bool(os.read(rx, 4096))
        except BlockingIOError:
            return False

    if mode != "powered":  # "powered": the power-up output went out before the client opened the line
        time.sleep(0.4)
        if early():
            put(b"EARLY before power-up\r\n")
        put(BANNER)
    line = bytearray()
    while True:
        try:
            chunk = os.read(rx, 4096)
        except BlockingIOError:
            time.sleep(0.01)
            if mode == "chatter":
                put(b".")
            continue
        except OSError:  # the other side of a pseudo-terminal closed
            return
        if not chunk:
            return
        if mode == "exit":
            sys.stderr.write("fake firmware stops\n")
            sys.exit(3)
        for b in chunk:
            line.append(b)
            if b != 0x0D:
                continue
            if line.startswith(b"#"):
                line.clear()
                continue
            time.sleep(0.03)
            put(b"got " + line.hex().encode())
            time.sleep(0.05)
            put(b"\r\nCMD> ")
            if early():
                put(b"EARLY while answering\r\n")
            line.clear()


def write_stdout(data: bytes) -> None:
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


class RunnerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def file(self, name: str, data: bytes) -> str:
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def transcript(self, name: str, script: str, expected: bytes = None) -> str:
        path = self.file(name + ".script", script.encode())
        if expected is not None:
            self.file(name + ".expected", expected)
        return path

    def run_runner(self, *args, mode="shell", quiet_ms=300, prompt=True):
        """The runner on the fake firmware; with prompt, a send waits for the answer to the lines
        before it (--prompt), as the QEMU transcripts do, instead of the whole quiet time."""
        command = f"{sys.executable} {os.path.abspath(__file__)} --fake {mode}"
        waiting = ["--prompt", "CMD> "] if prompt else []
        return subprocess.run([sys.executable, RUNNER, "--command", command, "--quiet-ms", str(quiet_ms),
                               *waiting, *args], capture_output=True, timeout=120)


class CaptureAndCompare(RunnerTest):
    SCRIPT = "send help\\r\n# a comment\nsend \\x00\\t\\\\\\r\nsend a\nwait 100ms\nsend b\\r\n"
    OUTPUT = BANNER + b"got 68656c700d\r\nCMD> got 00095c0d\r\nCMD> got 61620d\r\nCMD> "

    def test_capture_prints_exactly_what_the_firmware_sent(self):
        for prompt in (False, True):
            with self.subTest(prompt=prompt):
                result = self.run_runner(self.transcript("t", self.SCRIPT), prompt=prompt)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, self.OUTPUT)
                self.assertIn(b"=== done\n1 passed, 0 failed\n", result.stderr)

    def test_suite_reports_each_transcript_and_the_tally(self):
        good = self.transcript("good", self.SCRIPT, self.OUTPUT.replace(b"68656c700d", b"{{TEXT}}"))
        bad = self.transcript("bad", "send x\\r\n", BANNER + b"got 790d\r\nCMD> ")
        result = self.run_runner(good, bad)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 1, out)
        self.assertTrue(out.startswith("=== start: 2 transcript(s) on qemu"), out)
        self.assertRegex(out, r"--- good: passed in [0-9.]+ s\n")
        self.assertRegex(out, r"--- bad: FAILED after [0-9.]+ s: output differs from .*bad.expected\n")
        self.assertIn("-    2/     CMD> got 790d\\r\\n", out)
        self.assertIn("+     /2    CMD> got 780d\\r\\n", out)
        self.assertTrue(out.endswith("=== done\n1 passed, 1 failed\n"), out)
        self.assertNotIn("EARLY", out)

    def test_expect_names_its_own_file(self):
        script = self.transcript("t", "send x\\r\n")
        expected = self.file("other.txt", BANNER + b"got 780d\r\nCMD> ")
        result = self.run_runner("--expect", expected, script)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(b"--- t: passed", result.stdout)

    def test_save_keeps_the_output(self):
        script = self.transcript("t", "send x\\r\n", BANNER)
        saved = os.path.join(self.dir.name, "out")
        result = self.run_runner("--save", saved, script, script)
        self.assertIn(b"0 passed, 2 failed", result.stdout)
        with open(os.path.join(saved, "t.actual"), "rb") as f:
            self.assertEqual(f.read(), BANNER + b"got 780d\r\nCMD> ")


class PromptWaits(RunnerTest):
    """With --prompt, a send goes once every line sent has had its prompt; a quiet time far longer
    than the transcript's time limit is then never waited for."""

    def test_an_answered_line_needs_no_quiet_time(self):
        script = "send help\\r\nwait 100ms\nsend x\\r\n"
        result = self.run_runner("--time-limit", "5", self.transcript("t", script), quiet_ms=30000)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, BANNER + b"got 68656c700d\r\nCMD> got 780d\r\nCMD> ")

    def test_each_line_of_a_send_is_answered_before_the_next_send(self):
        # The answer to "b" comes 30 ms after the prompt that answers "a": a send after that
        # prompt alone would arrive while the fake answers, which it reports as EARLY.
        result = self.run_runner("--prompt-quiet-ms", "5", self.transcript("t", "send a\\rb\\r\nsend c\\r\n"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, BANNER + b"got 610d\r\nCMD> got 620d\r\nCMD> got 630d\r\nCMD> ")

    def test_an_unanswered_line_waits_for_quiet_once_then_the_count_starts_again(self):
        # A silent line has no prompt: the runner waits the quiet time once, then counts prompts
        # afresh; were the count left behind, each later send would wait 1 s too, past the limit.
        script = "send #silent\\r\nsend x\\r\nsend y\\r\nsend z\\r\n"
        result = self.run_runner("--time-limit", "3", self.transcript("t", script), quiet_ms=1000)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, BANNER + b"got 780d\r\nCMD> got 790d\r\nCMD> got 7a0d\r\nCMD> ")


class Failures(RunnerTest):
    def test_a_firmware_that_never_goes_quiet_fails(self):
        hang = self.transcript("hang", "send x\\r\n", BANNER)
        result = self.run_runner("--time-limit", "1", "--expect", hang.replace(".script", ".expected"), hang,
                                 mode="chatter")
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 1)
        self.assertIn("--- hang: FAILED after", out)
        self.assertIn("time limit of 1 s reached", out)
        self.assertIn("the firmware had sent", out)
        self.assertTrue(out.endswith("=== done\n0 passed, 1 failed\n"), out)

    def test_an_ended_command_fails_with_its_status_and_messages(self):
        first = self.transcript("first", "send x\\r\nsend y\\r\n", BANNER)
        second = self.transcript("second", "wait 10ms\n", BANNER)
        result = self.run_runner(first, second, mode="exit")
        out = result.stdout.decode()
        self.assertIn("--- first: FAILED", out)
        self.assertIn("the command ended (exit status 3):\nfake firmware stops", out)
        self.assertIn("--- second: passed", out)
        self.assertTrue(out.endswith("1 passed, 1 failed\n"), out)

    def test_a_command_that_cannot_start(self):
        script = self.transcript("t", "wait 1ms\n", BANNER)
        result = subprocess.run([sys.executable, RUNNER, "--command", "/nonexistent/qemu", script, script],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot start /nonexistent/qemu", result.stdout)
        self.assertIn(b"=== done\n0 passed, 2 failed\n", result.stdout)

    def test_malformed_script_and_missing_files(self):
        bad = self.transcript("bad", "send ok\nwiat 1s\n")
        result = self.run_runner(bad)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"bad.script:2:", result.stderr)
        result = self.run_runner("--require", "/nonexistent/corvane-qemu.elf", "--require-hint",
                                 "build the qemu board first (make check)", bad)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"missing /nonexistent/corvane-qemu.elf: build the qemu board first (make check)",
                      result.stderr)
        result = self.run_runner(self.transcript("noexp", "send x\\r\n"), bad.replace("bad", "noexp"))
        self.assertIn(b"cannot use", result.stdout)

    def test_waits_beyond_the_budget_fail_at_once(self):
        day = self.transcript("day", "wait 24h\nsend time\\r\n", b"")
        result = self.run_runner("--max-wait", "60", day, day)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 1)
        self.assertIn("--- day: FAILED: its waits take 86400 s of wall-clock time, more than 60 s", out)
        self.assertIn("# boards: host", out)
        self.assertTrue(out.endswith("=== done\n0 passed, 2 failed\n"), out)

    def test_boards_line_skips_visibly(self):
        day = self.transcript("day", "# boards: host\nwait 24h\n", b"")
        other = self.transcript("other", "send x\\r\n", BANNER + b"got 780d\r\nCMD> ")
        result = self.run_runner(day, other)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out)
        self.assertIn("--- day: skipped: not for this board (# boards: host)", out)
        self.assertTrue(out.endswith("1 passed, 0 failed\n"), out)


class PseudoTerminal(unittest.TestCase):
    def run_on_line(self, option, slave, firmware, script, *options, twice=False):
        """The runner on a pseudo-terminal's slave (as --pty or --device), the fake firmware on its
        master in a thread; returns the runner's result."""
        threading.Thread(target=firmware, daemon=True).start()
        with tempfile.NamedTemporaryFile("w", suffix=".script", delete=False) as f:
            f.write(script)
        self.addCleanup(os.unlink, f.name)
        result = subprocess.run([sys.executable, RUNNER, option, os.ttyname(slave), "--quiet-ms", "300",
                                 "--prompt", "CMD> ", *options, f.name, *([f.name] if twice else [])],
                                capture_output=True, timeout=60)
        os.close(slave)
        return result

    def test_raw_line_both_ways(self):
        master, slave = os.openpty()

        def firmware():
            # Powers up once the runner has made the line raw (the master sees the slave's
            # settings): output before that would be echoed back in the default cooked mode.
            while termios.tcgetattr(master)[3] & termios.ECHO:
                time.sleep(0.01)
            fake_firmware("shell", master, lambda data: os.write(master, data))

        result = self.run_on_line("--pty", slave, firmware, "send a\\rb\\n\\r\n")
        # no CR to LF on input, no LF to CR LF on output, no echo
        self.assertEqual(result.stdout, BANNER + b"got 610d\r\nCMD> got 620a0d\r\nCMD> ", result.stderr)
        self.assertIn(b"host", result.stderr)

    def test_output_sent_before_the_open_is_kept(self):
        # A simulator on a pseudo-terminal powers up before the runner opens the line: its first
        # screen is already waiting there and belongs to the transcript.
        master, slave = os.openpty()
        tty.setraw(slave)  # no echo of the waiting bytes back to the firmware's side
        os.write(master, BANNER)
        result = self.run_on_line("--pty", slave,
                                  lambda: fake_firmware("powered", master, lambda data: os.write(master, data)),
                                  "send x\\r\n")
        self.assertEqual(result.stdout, BANNER + b"got 780d\r\nCMD> ", result.stderr)

    def test_a_board_that_booted_before_and_cannot_be_reset_is_said_so(self):
        # No corvane-sim holds this pseudo-terminal, and its firmware is up and silent.
        master, slave = os.openpty()
        name = os.ttyname(slave)
        result = self.run_on_line("--pty", slave, lambda: None, "send x\\r\n", "--time-limit", "1")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"time limit of 1 s reached waiting for the boot screen, and nothing came: the board on {name}"
                      " may have booted before the runner opened it".encode(), result.stderr)
        # Several scripts want a reset before each: refused at once.
        slave = os.open(name, os.O_RDWR | os.O_NOCTTY)
        two = self.run_on_line("--pty", slave, lambda: None, "send x\\r\n", "--time-limit", "1", twice=True)
        os.close(master)
        self.assertEqual(two.returncode, 2)
        self.assertIn(f"{name}: no corvane-sim of this user holds it, so it cannot be reset".encode(),
                      two.stdout + two.stderr)

    def test_device_is_set_to_its_baud_rate_and_stale_input_dropped(self):
        master, slave = os.openpty()
        tty.setraw(slave)  # no echo of the stale bytes back to the firmware's side
        attrs = termios.tcgetattr(slave)
        attrs[4] = attrs[5] = termios.B9600
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        os.write(master, b"stale bytes from before the reset\r\n")

        def firmware():
            # The board comes up once the runner has set the line (the master sees the slave's
            # settings), as a real board starts after the break.
            while termios.tcgetattr(master)[4] != termios.B38400:
                time.sleep(0.01)
            time.sleep(0.2)
            fake_firmware("shell", master, lambda data: os.write(master, data))

        result = self.run_on_line("--device", slave, firmware, "send x\\r\n")
        self.assertEqual(result.stdout, BANNER + b"got 780d\r\nCMD> ", result.stderr)
        self.assertIn(b"on kl25z", result.stderr)

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--fake":
        fake_firmware(sys.argv[2], sys.stdin.fileno(), write_stdout)
    else:
        unittest.main()
