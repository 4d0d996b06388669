#!/usr/bin/env python3
"""The program corvane-sim: its options, the scripts and files it refuses, failed writes, the
signals that end it, the script on standard input, and the interactive modes (this terminal's line,
the pseudo-terminal with its live view and its clients, recording and replaying a session, the
speed). The interactive runs are paced to the wall clock; the timeouts only guard against a hang.

usage: cli_test.py CORVANE_SIM TRANSCRIPTS_DIR [unittest arguments, such as a test name]
"""
import errno
import itertools
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import transcript  # noqa: E402

SIM = ""
TRANSCRIPTS = ""
HANG_GUARD_S = 30
PROMPT = b"CMD> "


def startup_screen():
    with open(os.path.join(TRANSCRIPTS, "startup.expected"), "rb") as f:
        return f.read()


def run(argv, **kwargs):
    kwargs.setdefault("capture_output", True)
    return subprocess.run([SIM] + argv, check=False, timeout=HANG_GUARD_S, **kwargs)


def read_until(test, fd, end, data=b"", count=1):
    """Reads from fd until `end` has been seen `count` times in data; returns data."""
    deadline = time.monotonic() + HANG_GUARD_S
    while data.count(end) < count:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            test.fail(f"no {end!r} within the hang guard; got {data[-300:]!r}")
        chunk = os.read(fd, 65536)
        if not chunk:
            test.fail(f"end of file before {end!r}; got {data[-300:]!r}")
        data += chunk
    return data


def finish(test, sim):
    """Waits for the end of a run whose standard input is closed: (the rest of its output, errors)."""
    output = sim.stdout.read()
    errors = sim.stderr.read()
    sim.wait(timeout=HANG_GUARD_S)
    sim.stdout.close()
    sim.stderr.close()
    return output, errors


def wait_for(test, condition, what):
    """Polls `condition` until it holds (a guard against a hang, not a fixed wait)."""
    deadline = time.monotonic() + HANG_GUARD_S
    while not condition():
        if time.monotonic() > deadline:
            test.fail(f"{what} did not happen within the hang guard")
        time.sleep(0.01)


def catches(pid, number):
    """True when process `pid` has a handler for signal `number`."""
    with open(f"/proc/{pid}/status") as f:
        caught = int(re.search(r"^SigCgt:\s*([0-9a-f]+)$", f.read(), re.M).group(1), 16)
    return bool(caught & (1 << (number - 1)))


def kill_if_running(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def board_seconds_pass(test, client, seconds):
    """Asks the board on `client` for its time until `seconds` of it have passed; returns all it sent."""
    first = None
    seen = b""
    while True:
        os.write(client, b"time\r")
        answer = read_until(test, client, b"SW time ")  # after whatever the board was still sending
        seen += answer
        answer = read_until(test, client, PROMPT, answer[answer.rindex(b"SW time "):])
        seen += answer[len(b"SW time "):]
        h, m, s = (int(g) for g in re.match(rb"SW time (\d\d):(\d\d):(\d\d)", answer).groups())
        now = (h * 60 + m) * 60 + s
        first = now if first is None else first
        if now - first > seconds:
            return seen


def led_answer(name, on, pwm):
    return (f"{name}         : \r\n  on         : {'yes' if on else 'no'}\r\n  pwm        : {pwm}\r\n"
            ).encode() + PROMPT


class Options(unittest.TestCase):
    def test_help_names_every_option_and_exits_0(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        for option in (b"--pty", b"--at-once", b"--view", b"--script FILE", b"--trace FILE", b"--record FILE", b"--vcd FILE",
                       b"--speed N", b"--stats", b"--version", b"--help"):
            self.assertIn(b"\n  " + option + b"\n", result.stdout)

    def test_version_prints_one_line(self):
        result = run(["--version"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, rb"^corvane-sim [0-9][^\s]*\n$")

    def test_refused_command_lines_exit_2_with_a_message_and_nothing_else(self):
        cases = [
            (["--scripts", "x"], "unknown or ambiguous option '--scripts'"),
            (["--s"], "unknown or ambiguous option '--s'"),
            (["-x"], "unknown option '-x'"),
            (["--script"], "'--script' needs a value"),
            (["--trace="], "--trace needs a value, not an empty one"),
            (["stray"], "unexpected argument 'stray'"),
            (["--speed", "abc"], "--speed takes a number"),
            (["--speed", "0"], "--speed takes a number"),
            (["--speed=-2"], "--speed takes a number"),
            (["--speed", "inf"], "--speed takes a number"),
            (["--speed", "2x"], "--speed takes a number"),
            (["--speed", "\x1b[31m" + "9" * 200],
             "--speed takes a number from 0.001 to 1000000, or max, not '\\x1B[31m" + "9" * 35 + "...'"),
            (["--at-once"], "--at-once goes with --pty"),
            (["--script", "-", "--view"], "--view goes with --pty"),
            (["--script", "-", "--speed", "2"], "--speed, --record and --at-once are for the interactive modes"),
            (["--script", "-", "--record", "x"], "--speed, --record and --at-once are for the interactive modes"),
            (["--help=yes"], "--help takes no value"),
            (["--pty", "--script", "f"], "--script: --pty, --script and --web exclude each other"),
            (["--web", "0", "--pty"], "--pty: --pty, --script and --web exclude each other"),
            (["--script=-", "--web=0"], "--web: --pty, --script and --web exclude each other"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                result = run(argv, input=b"")
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"corvane-sim: {message}".encode(), result.stderr)
                self.assertEqual(result.stdout, b"")

    def test_help_and_version_report_a_failed_write(self):
        for option in ("--help", "--version"):
            with self.subTest(option=option), open("/dev/full", "wb") as full:
                result = run([option], stdout=full, stderr=subprocess.PIPE, capture_output=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"corvane-sim: standard output: No space left on device", result.stderr)


class RefusedScripts(unittest.TestCase):
    CASES = [
        (b"sned help\\r\n", 1, b"unknown directive 'sned help\\r'"),
        (b"send ok\\r\nwait 5 days\n", 2, b"'wait'"),
        (b"\n# a comment\n\nwait 1\n", 4, b"'wait'"),
        (b"wait 10ms\nwait 2 s\nsend \\q\n", 3, b"bad escape '\\q'"),
        (b"send \\x4g\n", 1, b"bad escape"),
        (b"send\n", 1, b"unknown directive"),
        (b"wait 106751992h\n", 1, b"'wait' is at most ten years"),
        (b"wait 999999h\n", 1, b"'wait' is at most ten years"),
        (b"wait 99999999999999999999999999999999999999ms\n", 1, b"'wait' is at most ten years"),
        (b"wait 87660h\nwait 1ms\n", 2, b"the waits add up to more than ten years"),
        (b"# boards: host\n# boards: qemu\n", 2, b"a second '# boards:' line"),
        (b"\x7fELF\x02\x01\x01\0\0\0\x1b[2J", 1, b"unknown directive '\\x7FELF\\x02\\x01\\x01\\x00\\x00\\x00\\x1B[2J'"),
        (b"q" * 10_000_000, 1, b"a line of more than 65536 bytes: '" + b"q" * 40 + b"...'"),
        (b"wait 1ms\n" + b"send " + b"x" * 65532 + b"\r\n", 2, b"a line of more than 65536 bytes: 'send xxx"),
    ]

    def test_a_malformed_line_is_named_quoted_short_and_escaped_and_nothing_runs(self):
        for text, line, reason in self.CASES:
            with self.subTest(text=text[:40]):
                with tempfile.NamedTemporaryFile("wb", suffix=".script", delete=False) as f:
                    f.write(text)
                try:
                    result = run(["--script", f.name])
                finally:
                    os.unlink(f.name)
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"{f.name}:{line}: ".encode() + reason, result.stderr)
                self.assertLess(len(result.stderr), 400)
                self.assertRegex(result.stderr, rb"^[\x20-\x7e\n]*$", "only printable ASCII on the terminal")
                self.assertEqual(result.stdout, b"", "the firmware does not start")

    def test_only_a_regular_file_or_standard_input_is_a_script(self):
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)
            for path, reason in ((folder, b"not a regular file"), ("/dev/null", b"not a regular file"),
                                 (fifo, b"not a regular file"), ("/nonexistent/x.script", b"No such file")):
                with self.subTest(path=path):
                    result = run(["--script", path], stdin=subprocess.DEVNULL)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(f"corvane-sim: {path}: ".encode() + reason, result.stderr)
                    self.assertEqual(result.stdout, b"")


class ScriptOnStandardInput(unittest.TestCase):
    def test_dash_reads_the_script_from_standard_input(self):
        result = run(["--script", "-"], input=b"# CR LF line ends too\r\nsend LEDR on\\r\r\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, startup_screen() + PROMPT)

    @staticmethod
    def piped(chunks, stdin=subprocess.PIPE):
        """Runs a script written to the program's standard input piece by piece (none held here
        whole); (status, output, errors, the program's peak resident memory in bytes)."""
        sim = subprocess.Popen([SIM, "--script", "-"], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            for chunk in chunks:
                sim.stdin.write(chunk)
            if sim.stdin:
                sim.stdin.close()
        except BrokenPipeError:
            pass  # refused before the end
        output = sim.stdout.read()
        errors = sim.stderr.read()
        _, status, usage = os.wait4(sim.pid, 0)
        sim.returncode = os.waitstatus_to_exitcode(status)
        return sim.returncode, output, errors, usage.ru_maxrss * 1024

    def test_a_long_script_or_line_is_read_in_pieces_in_the_same_memory(self):
        # The program is started before anything big exists here, so its peak is its own.
        _, _, _, base = self.piped([b"send LEDR on\\r\n"])
        waits = (b"wait 0ms\n" * 100_000 for _ in range(25))  # 22 MB, 2.5 million steps
        cases = [
            ("22 MB of waits, then a send", itertools.chain(waits, [b"send LEDR on\\r\nsend LEDR status\\r\n"]),
             0, b""),
            ("a send line of 300 MB", itertools.chain([b"send "], (b"x" * 1_000_000 for _ in range(300))),
             2, b"corvane-sim: -:1: a line of more than 65536 bytes: 'send " + b"x" * 35 + b"...'\n"),
            ("65 MB of comments", ((b"#" * 99 + b"\n") * 10_000 for _ in range(68)),
             2, b"corvane-sim: -:671089: a script of more than 67108864 bytes: the rest is not read\n"),
        ]
        for name, chunks, status, errors in cases:
            with self.subTest(name):
                got, output, said, peak = self.piped(chunks)
                self.assertEqual((got, said), (status, errors))
                self.assertEqual(output, startup_screen() + PROMPT + led_answer("LEDR", True, "0xFFFF")
                                 if status == 0 else b"")
                print(f"{name}: peak {peak / 2**20:.1f} MB, a one-line script's {base / 2**20:.1f} MB")
                self.assertLess(peak - base, 8 * 2**20, "the script's memory grows with it")
        with open("/dev/zero", "rb") as zeros:
            got, output, said, _ = self.piped([], stdin=zeros)
        self.assertEqual((got, output), (2, b""))
        self.assertIn(b"corvane-sim: -:1: a line of more than 65536 bytes: '\\x00\\x00", said)

    def test_a_signal_ends_the_reading_of_a_pipe_whose_writer_never_closes(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                sim = subprocess.Popen([SIM, "--script", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
                sim.stdin.write(b"send help\\r\n")
                sim.stdin.flush()
                # Sent once the program catches it (its handler shows in /proc), never before.
                wait_for(self, lambda: catches(sim.pid, number), f"{number.name} caught")
                sim.send_signal(number)
                output, errors = finish(self, sim)
                sim.stdin.close()
                self.assertEqual((sim.returncode, output, errors), (128 + number, b"", b""))


class FailedWrites(unittest.TestCase):
    """A write that fails is said, and the run ends with status 1: standard output in a script and
    on this terminal's line, and each file the program writes."""

    def test_every_output_reports_a_failed_write(self):
        script = b"send help\\r\nwait 1s\n"
        cases = [
            (["--script", "-"], script, True, "standard output"),
            (["--script", "-", "--trace", "/dev/full"], script, False, "--trace"),
            (["--script", "-", "--vcd", "/dev/full"], script, False, "--vcd"),
            ([], b"help\n", True, "standard output"),
            (["--speed", "max", "--record", "/dev/full"], b"help\n", False, "--record"),
        ]
        for argv, given, to_full, what in cases:
            with self.subTest(argv=argv), open("/dev/full", "wb") as full:
                result = run(argv, input=given, stdout=full if to_full else subprocess.DEVNULL,
                             stderr=subprocess.PIPE, capture_output=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"corvane-sim: {what}: No space left on device".encode(), result.stderr)


class Signals(unittest.TestCase):
    """SIGINT, SIGTERM and SIGHUP end every mode cleanly, with what was held written out."""

    def test_a_script_ends_with_its_output_written_and_128_plus_the_signal(self):
        def traced_tx(path):
            if not os.path.exists(path):
                return 0
            with open(path, "rb") as f:
                return f.read().count(b" tx ")

        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name), tempfile.TemporaryDirectory() as folder:
                trace = os.path.join(folder, "trace")
                sim = subprocess.Popen([SIM, "--script", "-", "--trace", trace], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                sim.stdin.write(b"send help\\r\nwait 87660h\n")
                sim.stdin.close()
                # The trace is written in pieces, the standard output (64 KB held) only at the end.
                wait_for(self, lambda: traced_tx(trace) > len(startup_screen()), "the help screen's trace")
                sim.send_signal(number)
                output, _ = finish(self, sim)
                self.assertEqual(sim.returncode, 128 + number)
                self.assertTrue(output.startswith(startup_screen()), output[:100])
                self.assertEqual(len(output), traced_tx(trace), "all that was sent is written out, trace and output")

    def test_this_terminals_line_ends_with_status_0(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                sim = subprocess.Popen([SIM], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                output = read_until(self, sim.stdout.fileno(), PROMPT)
                sim.send_signal(number)
                rest, _ = finish(self, sim)
                sim.stdin.close()
                self.assertEqual(sim.returncode, 0)
                self.assertEqual(output + rest, startup_screen())


class TerminalLine(unittest.TestCase):
    def test_input_is_typed_on_the_line_and_the_run_ends_quiet_after_its_end(self):
        result = run([], input=b"LEDR on\nLEDR status\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, startup_screen() + PROMPT + led_answer("LEDR", True, "0xFFFF"))

    def test_speed_runs_the_virtual_time_that_many_times_as_fast_and_never_ahead(self):
        for speed, virtual_s, wall_at_most_s in (("100", 10, 5.0), ("max", 600, 10.0)):
            with self.subTest(speed=speed):
                sim = subprocess.Popen([SIM, "--speed", speed, "--stats"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                output = read_until(self, sim.stdout.fileno(), PROMPT)
                first = last = None
                started = time.monotonic()
                while last is None or last - first < virtual_s:
                    os.write(sim.stdin.fileno(), b"time\n")
                    output = read_until(self, sim.stdout.fileno(), PROMPT, output, output.count(PROMPT) + 1)
                    h, m, s, c = (int(g) for g in re.findall(rb"SW time (\d\d):(\d\d):(\d\d),(\d\d)", output)[-1])
                    last = ((h * 60 + m) * 60 + s) + c / 100
                    first = last if first is None else first
                wall = time.monotonic() - started
                sim.stdin.close()
                _, errors = finish(self, sim)
                self.assertEqual(sim.returncode, 0)
                self.assertLess(wall, wall_at_most_s, "faster than the wall clock")
                figures = re.search(rb"([0-9.]+) s simulated in ([0-9.]+) s wall", errors)
                self.assertIsNotNone(figures, errors)
                if speed != "max":
                    simulated, run_wall = (float(g) for g in figures.groups())
                    self.assertLessEqual(simulated, (run_wall + 0.001) * float(speed),
                                         "never ahead of it (the figures are to the ms)")


class Recording(unittest.TestCase):
    def test_a_recorded_session_replays_to_the_same_serial_output(self):
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "session.script")
            sim = subprocess.Popen([SIM, "--speed", "5", "--record", record], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out = sim.stdout.fileno()
            typed = sim.stdin.fileno()
            output = read_until(self, out, PROMPT)
            os.write(typed, b"LEDR duty 30%\r")
            output = read_until(self, out, PROMPT, output, 2)
            os.write(typed, b"help\r")
            output = read_until(self, out, b"Corvane Board Shell", output, 2)
            os.write(typed, b"time\rLEDG on\r")  # typed while the help screen is still on its way
            output = read_until(self, out, PROMPT, output, 5)
            for byte in b"LEDG neg\r":
                os.write(typed, bytes([byte]))  # typed a key at a time
            output = read_until(self, out, PROMPT, output, 6)
            os.write(typed, b"LEDR status\r")
            sim.stdin.close()
            rest, errors = finish(self, sim)
            self.assertEqual(sim.returncode, 0, errors)
            session = output + rest
            self.assertTrue(session.endswith(led_answer("LEDR", True, "0x4CCC")))

            steps = transcript.load_script(record).steps
            sends = b"".join(s.data for s in steps if isinstance(s, transcript.Send))
            self.assertEqual(sends, b"LEDR duty 30%\rhelp\rtime\rLEDG on\rLEDG neg\rLEDR status\r")
            replay = run(["--script", record])
            self.assertEqual(replay.returncode, 0, replay.stderr)
            self.assertEqual(replay.stdout, session, "the replay sends what the session sent, byte for byte")


def open_client(path, flush=True):
    """Opens the pseudo-terminal as picocom does: flushes it and sets it raw (TCSAFLUSH)."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    if flush:
        termios.tcflush(fd, termios.TCIOFLUSH)
        tty.setraw(fd)
    return fd


class PseudoTerminal(unittest.TestCase):
    def start(self, *options):
        sim = subprocess.Popen([SIM, "--pty", *options], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.stop, sim)
        line = read_until(self, sim.stderr.fileno(), b"\n")
        return sim, line.split(b" on ", 1)[1].split(b" ", 1)[0].decode()

    def stop(self, sim):
        if sim.poll() is None:
            sim.kill()
            sim.wait()
        sim.stdout.close()
        sim.stderr.close()

    def end(self, sim, number=signal.SIGINT):
        sim.send_signal(number)
        self.assertEqual(sim.wait(timeout=HANG_GUARD_S), 0)

    def test_a_client_that_opens_late_and_flushes_sees_the_whole_help_screen(self):
        sim, path = self.start()
        pty = open_client(path)
        try:
            self.assertEqual(read_until(self, pty, PROMPT), startup_screen())
        finally:
            os.close(pty)
        self.end(sim)

    def test_the_firmware_runs_on_while_clients_come_and_go_and_each_finds_the_line_raw(self):
        sim, path = self.start("--view")  # the live view as lines to the pipe
        pty = open_client(path)
        read_until(self, pty, PROMPT)
        os.write(pty, b"LEDG duty 50%\rLEDG status\r")
        self.assertEqual(read_until(self, pty, b"0x7FFF\r\nCMD> "), PROMPT + led_answer("LEDG", True, "0x7FFF"))
        mode = termios.tcgetattr(pty)
        mode[3] |= termios.ECHO | termios.ICANON  # left cooked, echoing
        termios.tcsetattr(pty, termios.TCSANOW, mode)
        os.close(pty)

        pty = open_client(path, flush=False)  # a client that sets no mode of its own
        try:
            os.write(pty, b"LEDG status\r")
            self.assertEqual(read_until(self, pty, PROMPT), led_answer("LEDG", True, "0x7FFF"),
                             "the LED kept its duty: the firmware ran on")
            os.write(pty, b"LEDB status\r")
            self.assertEqual(read_until(self, pty, PROMPT), led_answer("LEDB", False, "0x0000"),
                             "no echo fed the firmware its own output")
            self.assertFalse(termios.tcgetattr(pty)[3] & termios.ECHO)
        finally:
            os.close(pty)
        view = read_until(self, sim.stdout.fileno(), b"green  50%")
        view = read_until(self, sim.stdout.fileno(), b"\n", view[view.rindex(b"LED"):])
        self.assertIn(b"red   0%", view)
        self.assertIn(b"blue   0%", view)
        self.assertIn(b"clock 22.07.2012 17:51:", view)
        self.end(sim, signal.SIGTERM)

    def test_with_at_once_the_board_powers_up_without_a_client_and_what_nobody_heard_is_gone(self):
        sim, path = self.start("--at-once", "--view")
        view = read_until(self, sim.stdout.fileno(), b"17:51:32")  # a second after power-up
        self.assertIn(b"clock 22.07.2012 17:51:31", view)
        pty = open_client(path)
        try:
            os.write(pty, b"LEDR status\r")
            self.assertEqual(read_until(self, pty, PROMPT), led_answer("LEDR", False, "0x0000"))
        finally:
            os.close(pty)
        self.end(sim, signal.SIGHUP)

    def test_the_line_stops_taking_input_while_a_few_kb_wait(self):
        """A flood is taken at about the line rate (3.8 KB a second) beyond a few KB, not at once."""
        sim, path = self.start()
        pty = open_client(path)
        try:
            read_until(self, pty, PROMPT)
            os.set_blocking(pty, False)
            taken = 0
            end = time.monotonic() + 1.0
            while taken < 1 << 20 and time.monotonic() < end:
                select.select([], [pty], [], max(0.0, end - time.monotonic()))
                try:
                    taken += os.write(pty, b"x" * 4096)
                except OSError as err:
                    if err.errno != errno.EAGAIN:
                        raise
        finally:
            os.close(pty)
        self.assertLess(taken, 128 * 1024, "the simulator read the flood as fast as it came")
        self.end(sim, signal.SIGTERM)

    def test_a_signal_before_any_client_came_ends_cleanly(self):
        sim, _ = self.start()
        self.end(sim, signal.SIGTERM)
        self.assertEqual(sim.stdout.read(), b"", "the board never powered up")

    def test_the_console_runner_runs_the_suite_twice_on_one_session_resetting_the_board_each_time(self):
        # Every transcript that runs in wall-clock time (none of the simulated board's long waits):
        # each starts from power-up, the second round as the first.
        scripts = [os.path.join(TRANSCRIPTS, name) for name in sorted(os.listdir(TRANSCRIPTS))
                   if name.endswith(".script") and transcript.load_script(os.path.join(TRANSCRIPTS, name)).boards is None]
        sim, path = self.start()
        runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "console_runner.py")
        for round in (1, 2):
            with self.subTest(round=round):
                result = subprocess.run([sys.executable, runner, "--pty", path, "--prompt", "CMD> ", *scripts],
                                        capture_output=True, text=True, timeout=HANG_GUARD_S * 4)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn(f"\n{len(scripts)} passed, 0 failed\n", result.stdout)
        self.assertGreater(len(scripts), 5)
        self.end(sim)

    def test_without_view_nothing_goes_to_an_output_that_is_no_terminal(self):
        sim, path = self.start("--at-once")
        pty = open_client(path)
        try:
            board_seconds_pass(self, pty, 1)  # ten refreshes of the view, had there been one
        finally:
            os.close(pty)
        self.end(sim)
        self.assertEqual(sim.stdout.read(), b"")

    def test_the_live_views_key_and_sigusr1_power_cycle_the_board(self):
        """The simulator on a terminal of its own (a pseudo-terminal as its controlling terminal), in
        the foreground: the view is drawn there, its key r and SIGUSR1 power-cycle the board; in a
        background process group of that terminal, nothing is drawn and no key is read."""
        for foreground in (True, False):
            with self.subTest(foreground=foreground):
                pid, terminal = pty.fork()
                if pid == 0:
                    if not foreground:
                        os.setpgid(0, 0) if os.fork() == 0 else os._exit(os.wait()[1] >> 8)
                    os.execv(SIM, [SIM, "--pty"])
                said = read_until(self, terminal, b"Ctrl-C ends")
                path = re.search(rb"serial line on (\S+) ", said).group(1).decode()
                simulator = int(re.search(rb"kill -USR1 (\d+) ", said).group(1))
                ended = []
                self.addCleanup(lambda: ended or kill_if_running(simulator))  # a failed check leaves none behind
                client = open_client(path)
                try:
                    self.assertEqual(read_until(self, client, PROMPT), startup_screen())
                    os.write(client, b"LEDR on\r")
                    self.assertEqual(read_until(self, client, PROMPT), PROMPT)
                    os.write(terminal, b"r")
                    if foreground:
                        self.assertEqual(read_until(self, client, PROMPT), startup_screen(), "the key powered it up")
                        os.write(client, b"LEDR on\r")
                        self.assertEqual(read_until(self, client, PROMPT), PROMPT)
                    else:
                        self.assertNotIn(b"Corvane Board Shell", board_seconds_pass(self, client, 1), "the key was read")
                    os.kill(simulator, signal.SIGUSR1)
                    self.assertEqual(read_until(self, client, PROMPT), startup_screen(), "SIGUSR1 powered it up")
                    os.write(client, b"LEDR status\r")
                    self.assertEqual(read_until(self, client, PROMPT), led_answer("LEDR", False, "0x0000"))
                finally:
                    os.close(client)
                os.kill(simulator, signal.SIGTERM)
                drawn = b""
                while True:
                    try:
                        chunk = os.read(terminal, 65536)
                    except OSError:  # the terminal's other side is gone
                        break
                    if not chunk:
                        break
                    drawn += chunk
                os.close(terminal)
                ended.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
                self.assertEqual(ended, [0])
                if foreground:
                    self.assertIn(b"\r\x1b[K", drawn)
                    self.assertIn(b"LED  red   0%  green   0%  blue   0%   clock 22.07.2012 17:51:", drawn)
                    self.assertIn(b"r: power cycle", drawn)
                else:
                    self.assertNotIn(b"LED ", drawn, "drawn over the shell's prompt")


if __name__ == "__main__":
    SIM, TRANSCRIPTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
