#!/usr/bin/env python3
"""The program corvane-sim: its options, malformed scripts, the script on standard input, and the two
interactive modes (this terminal's line at the end of its input, and the pseudo-terminal with its
live view). The interactive runs are paced to the wall clock; the timeouts only guard against a hang.

usage: cli_test.py CORVANE_SIM TRANSCRIPTS_DIR
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SIM = ""
TRANSCRIPTS = ""
HANG_GUARD_S = 30


def startup_screen():
    with open(os.path.join(TRANSCRIPTS, "startup.expected"), "rb") as f:
        return f.read()


class Options(unittest.TestCase):
    def test_help_names_every_option_and_exits_0(self):
        result = subprocess.run([SIM, "--help"], capture_output=True, check=False)
        self.assertEqual(result.returncode, 0)
        for option in (b"--pty", b"--script FILE", b"--trace FILE", b"--stats", b"--help"):
            self.assertIn(option, result.stdout)

    def test_unknown_or_incomplete_options_exit_2(self):
        for argv in (["--scripts", "x"], ["--script"], ["stray"]):
            with self.subTest(argv=argv):
                result = subprocess.run([SIM] + argv, capture_output=True, check=False)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"corvane-sim:", result.stderr)
                self.assertEqual(result.stdout, b"")


class MalformedScripts(unittest.TestCase):
    CASES = [
        ("sned help\\r\n", 1, b"unknown directive"),
        ("send ok\\r\nwait 5 days\n", 2, b"'wait'"),
        ("\n# a comment\n\nwait 1\n", 4, b"'wait'"),
        ("wait 10ms\nwait 2 s\nsend \\q\n", 3, b"bad escape"),
        ("send \\x4g\n", 1, b"bad escape"),
        ("send\n", 1, b"unknown directive"),
    ]

    def test_a_malformed_line_is_named_and_nothing_runs(self):
        for text, line, reason in self.CASES:
            with self.subTest(text=text):
                with tempfile.NamedTemporaryFile("w", suffix=".script", delete=False) as f:
                    f.write(text)
                try:
                    result = subprocess.run([SIM, "--script", f.name], capture_output=True, check=False)
                finally:
                    os.unlink(f.name)
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"{f.name}:{line}:".encode(), result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, b"", "the firmware does not start")

    def test_a_missing_script_exits_2(self):
        result = subprocess.run([SIM, "--script", "/nonexistent/x.script"], capture_output=True, check=False)
        self.assertEqual(result.returncode, 2)


class ScriptOnStandardInput(unittest.TestCase):
    def test_dash_reads_the_script_from_standard_input(self):
        result = subprocess.run([SIM, "--script", "-"], input=b"# CR LF line ends too\r\nsend LEDR on\\r\r\n",
                                capture_output=True, check=False, timeout=HANG_GUARD_S)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, startup_screen() + b"CMD> ")


class TerminalLine(unittest.TestCase):
    def test_input_is_typed_on_the_line_and_the_run_ends_quiet_after_its_end(self):
        result = subprocess.run([SIM], input=b"LEDR on\nLEDR status\n", capture_output=True, check=False,
                                timeout=HANG_GUARD_S)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, startup_screen() + b"CMD> LEDR         : \r\n  on         : yes\r\n"
                         b"  pwm        : 0xFFFF\r\nCMD> ")


class PseudoTerminal(unittest.TestCase):
    def test_a_client_on_the_pty_talks_to_the_shell_and_the_view_shows_the_leds(self):
        sim = subprocess.Popen([SIM, "--pty"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = self.read_until(sim.stderr.fileno(), b"\n")
            path = line.split(b" on ", 1)[1].split(b" ", 1)[0].decode()
            pty = os.open(path, os.O_RDWR | os.O_NOCTTY)
            try:
                self.assertTrue(self.read_until(pty, b"CMD> ").startswith(b"-" * 62 + b"\r\n"))
                os.write(pty, b"LEDG duty 50%\rLEDG status\r")
                self.assertEqual(self.read_until(pty, b"0x7FFF\r\nCMD> "),
                                 b"CMD> LEDG         : \r\n  on         : yes\r\n  pwm        : 0x7FFF\r\nCMD> ")
            finally:
                os.close(pty)
            view = self.read_until(sim.stdout.fileno(), b"green  50%", then=b"\n").splitlines()[-1]
            self.assertIn(b"red   0%", view)
            self.assertIn(b"blue   0%", view)
            self.assertIn(b"clock 22.07.2012 17:51:", view)
            sim.send_signal(signal.SIGINT)
            self.assertEqual(sim.wait(timeout=HANG_GUARD_S), 0)
        finally:
            if sim.poll() is None:
                sim.kill()
                sim.wait()
            sim.stdout.close()
            sim.stderr.close()

    def read_until(self, fd, end, then=b""):
        """Reads until `end`, and then until `then` after it."""
        data = b""
        deadline = time.monotonic() + HANG_GUARD_S
        while end not in data or then not in data[data.index(end) + len(end):]:
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                self.fail(f"no {end!r} within the hang guard; got {data!r}")
            chunk = os.read(fd, 4096)
            if not chunk:
                self.fail(f"end of file before {end!r}; got {data!r}")
            data += chunk
        return data


if __name__ == "__main__":
    SIM, TRANSCRIPTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
