#!/usr/bin/env python3
"""Runs transcript scripts against a live serial console, in wall-clock time.

The firmware is reached through one of:
    --device PATH [--baud N]  a serial device (the real board: /dev/ttyACM0 at 38400). Before each
                              transcript the line is sent a break, which the board's USB interface
                              chip turns into a reset, so the firmware starts from power-up
                              (--no-reset: the runner asks for the reset button instead).
    --pty PATH                a pseudo-terminal, such as the one corvane-sim --pty opens. A
                              pseudo-terminal carries no break: when a corvane-sim of this user
                              holds PATH, the runner power-cycles it (SIGUSR1) before each
                              transcript, so every one starts from power-up; else it takes one
                              script, and the firmware's boot screen must still be on its way.
    --command CMD             a command started for each transcript with the serial line on its
                              standard input and output (QEMU with -serial stdio).

One script without --expect: prints exactly the bytes the firmware sent on standard output (the
report goes to standard error). With --expect FILE, or with several scripts (each compared with
the NAME.expected beside it), prints a report: a start marker, each transcript's result (the
difference from the expected text on a mismatch), a done marker and "N passed, N failed". The exit
status is 0 only when every transcript that runs on the board passed.

Quiet means no byte received for --quiet-ms (200 ms) after the later of the last byte received
and the last send. A 'send' waits for quiet first; after the last directive the run waits for quiet
again. The firmware's power-up output counts: before it has sent anything it is not quiet. With
--prompt TEXT, the firmware has answered once its output ends with TEXT and holds as many TEXTs as
expected (one from power-up and one per line end sent, counted afresh after each --quiet-ms wait):
then --prompt-quiet-ms (50 ms) of silence is quiet enough. Anything else (a send that ends inside a
line, a line lost or silent, a prompt for an overlong line) waits for --quiet-ms. Each transcript is bounded by a time limit (its
waits plus --time-limit seconds): a firmware that hangs, never goes quiet or ends fails the
transcript, and the run goes on to the next one.
"""

import argparse
import os
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty
from typing import Callable, List, Optional, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import transcript  # noqa: E402

START_MARKER = "=== start"
DONE_MARKER = "=== done"

_BAUDS = {
    9600: termios.B9600, 19200: termios.B19200, 38400: termios.B38400, 57600: termios.B57600,
    115200: termios.B115200,
}


class TranscriptFailure(Exception):
    """The transcript could not run to its end: a hang, an ended command, a lost line."""


def simulator_holding(path: str) -> Optional[int]:
    """The process id of the corvane-sim that holds the master side of the pseudo-terminal PATH
    (/dev/pts/N), or None: found through /proc, among the processes this user may look into."""
    try:
        index = int(os.path.basename(os.path.realpath(path)))
    except ValueError:
        return None
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() != "corvane-sim":
                    continue
            for fd in os.listdir(f"/proc/{pid}/fd"):
                if os.path.basename(os.readlink(f"/proc/{pid}/fd/{fd}")) != "ptmx":
                    continue
                with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                    if f"tty-index:\t{index}\n" in f.read():
                        return int(pid)
        except OSError:
            continue  # gone, or another user's
    return None


class Endpoint:
    """The far end of the serial line, as a pair of file descriptors."""

    read_fd: int
    write_fd: int

    def start(self) -> None:
        """Brings the firmware to power-up."""

    def write(self, data: bytes) -> None:
        view = memoryview(data)
        while view:
            try:
                written = os.write(self.write_fd, view)
            except BlockingIOError:
                select.select([], [self.write_fd], [], 0.1)
                continue
            view = view[written:]

    def line_closed(self) -> None:
        """Called when the line reads end-of-file: raises TranscriptFailure saying why."""
        raise TranscriptFailure("the serial line closed")

    def no_boot_screen(self) -> str:
        """Why the firmware's power-up output may not have come."""
        return "the firmware hangs, or it does not start"

    def stop(self) -> None:
        pass

    def close(self) -> None:
        pass


class TerminalEndpoint(Endpoint):
    """A serial device or a pseudo-terminal: raw 8N1, no flow control, no echo, no translation."""

    def __init__(self, path: str, baud: Optional[int], reset: str, simulator: Optional[int] = None):
        self.path = path
        self.reset = reset
        self.simulator = simulator  # reset "signal": the corvane-sim to power-cycle
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.read_fd = self.write_fd = fd
        # TCSANOW: what arrived before the open (a simulator's power-up screen) stays readable;
        # setraw's default TCSAFLUSH would discard it.
        tty.setraw(fd, termios.TCSANOW)
        attrs = termios.tcgetattr(fd)
        attrs[2] &= ~(termios.CSIZE | termios.PARENB | termios.CSTOPB | getattr(termios, "CRTSCTS", 0))
        attrs[2] |= termios.CS8 | termios.CLOCAL | termios.CREAD
        attrs[0] &= ~(termios.IXON | termios.IXOFF | termios.IXANY)
        if baud is not None:
            attrs[4] = attrs[5] = _BAUDS[baud]
        termios.tcsetattr(fd, termios.TCSANOW, attrs)

    def start(self) -> None:
        if self.reset == "none":
            return  # a pseudo-terminal: the simulator's power-up output may be waiting already
        termios.tcflush(self.read_fd, termios.TCIOFLUSH)
        if self.reset == "signal":
            try:
                os.kill(self.simulator, signal.SIGUSR1)
            except OSError as err:
                raise TranscriptFailure(f"cannot power-cycle corvane-sim (process {self.simulator}): {err}") from err
        elif self.reset == "break":
            termios.tcsendbreak(self.read_fd, 0)
        else:
            sys.stderr.write(f"console_runner.py: press the reset button of the board on {self.path}\n")

    def write(self, data: bytes) -> None:
        super().write(data)
        termios.tcdrain(self.write_fd)

    def no_boot_screen(self) -> str:
        if self.reset == "none":
            return (f"the board on {self.path} may have booted before the runner opened it (no corvane-sim of"
                    " this user holds it, so the runner cannot reset it); restart it, or power-cycle it"
                    " with kill -USR1 PID")
        return super().no_boot_screen()

    def close(self) -> None:
        os.close(self.read_fd)


class CommandEndpoint(Endpoint):
    """A command with the serial line on its standard input and output, started anew for each
    transcript. Its standard error is kept for the report."""

    def __init__(self, argv: List[str]):
        self.argv = argv
        self.proc: Optional[subprocess.Popen] = None
        self.errors = None

    def start(self) -> None:
        self.errors = tempfile.TemporaryFile()
        try:
            self.proc = subprocess.Popen(self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self.errors, start_new_session=True)
        except OSError as err:
            raise TranscriptFailure(f"cannot start {self.argv[0]}: {err}") from err
        self.read_fd = self.proc.stdout.fileno()
        self.write_fd = self.proc.stdin.fileno()
        os.set_blocking(self.read_fd, False)

    def write(self, data: bytes) -> None:
        try:
            super().write(data)
        except BrokenPipeError as err:
            raise TranscriptFailure(self.ended()) from err

    def ended(self) -> str:
        assert self.proc is not None
        try:
            code = self.proc.wait(timeout=2)
            text = f"the command ended (exit status {code})"
        except subprocess.TimeoutExpired:
            text = "the command closed its output"
        self.errors.seek(0)
        errors = self.errors.read().decode("utf-8", "replace").rstrip()
        return text + (":\n" + errors if errors else "")

    def line_closed(self) -> None:
        raise TranscriptFailure(self.ended())

    def stop(self) -> None:
        if self.proc is None:
            return
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(timeout=5)
        except ProcessLookupError:
            pass  # it ended by itself
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self.errors.close()
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except OSError:
                pass  # the pipe to a command that ended holds unsent bytes
        self.proc = None


class Session:
    """One transcript's run: what the firmware sent, and when the line was last busy."""

    def __init__(self, endpoint: Endpoint, quiet_s: float, limit_s: float, echo=None,
                 prompt: Optional[bytes] = None, prompt_quiet_s: float = 0.05):
        self.endpoint = endpoint
        self.quiet_s = quiet_s
        self.prompt = prompt
        self.prompt_quiet_s = prompt_quiet_s
        self.answers_due = 1  # prompts: the power-up one, then one per line end sent
        self.partial_line = False  # the last send ended inside a line: nothing will answer it
        self.deadline = time.monotonic() + limit_s
        self.limit_s = limit_s
        self.echo = echo
        self.received = bytearray()
        self.last_activity = time.monotonic()

    def _pump(self, until: float, first_chunk: bool = False) -> None:
        """Reads what arrives until the given time (or the first chunk read); fails past the
        transcript's deadline."""
        while True:
            now = time.monotonic()
            if now >= self.deadline:
                if not self.received:
                    raise TranscriptFailure(f"time limit of {self.limit_s:.0f} s reached waiting for the boot"
                                            f" screen, and nothing came: {self.endpoint.no_boot_screen()}")
                raise TranscriptFailure(f"time limit of {self.limit_s:.0f} s reached: the firmware hangs"
                                        " or never goes quiet")
            if now >= until:
                return
            ready, _, _ = select.select([self.endpoint.read_fd], [], [], min(until, self.deadline) - now)
            if not ready:
                continue
            try:
                chunk = os.read(self.endpoint.read_fd, 4096)
            except BlockingIOError:
                continue
            except OSError as err:  # a pseudo-terminal whose other side closed
                raise TranscriptFailure(f"the serial line closed: {err}") from err
            if not chunk:
                self.endpoint.line_closed()
            self.received += chunk
            self.last_activity = time.monotonic()
            if self.echo is not None:
                self.echo(chunk)
            if first_chunk:
                return

    def answered(self) -> bool:
        """The output ends with a prompt and holds the prompts expected, and no line is half sent."""
        return (self.prompt is not None and not self.partial_line and self.received.endswith(self.prompt)
                and self.received.count(self.prompt) == self.answers_due)

    def wait_quiet(self) -> None:
        while True:
            if self.received:
                answered = self.answered()
                quiet_at = self.last_activity + (self.prompt_quiet_s if answered else self.quiet_s)
                if time.monotonic() >= quiet_at:
                    if self.prompt is not None and not answered:
                        self.answers_due = self.received.count(self.prompt)  # at rest: count afresh
                    return
            else:
                quiet_at = time.monotonic() + self.quiet_s  # power-up output still to come
            self._pump(quiet_at, first_chunk=True)

    def wait(self, seconds: float) -> None:
        self._pump(time.monotonic() + seconds)

    def send(self, data: bytes) -> None:
        self.wait_quiet()
        self.endpoint.write(data)
        self.answers_due += data.count(b"\r")
        self.partial_line = not data.endswith(b"\r")
        self.last_activity = time.monotonic()

    def run(self, script: transcript.Script) -> None:
        for step in script.steps:
            if isinstance(step, transcript.Send):
                self.send(step.data)
            else:
                self.wait(step.ms / 1000.0)
        self.wait_quiet()


def script_name(path: str) -> str:
    return os.path.splitext(os.path.basename(path))[0]


def expected_beside(path: str) -> str:
    return os.path.splitext(path)[0] + ".expected"


def parse_args(argv: List[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="console_runner.py", description=__doc__.split("\n\n")[0],
        epilog="Example: tools/console_runner.py --device /dev/ttyACM0 tests/transcripts/*.script")
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--device", metavar="PATH", help="serial device of the real board")
    target.add_argument("--pty", metavar="PATH", help="pseudo-terminal, e.g. from corvane-sim --pty")
    target.add_argument("--command", metavar="CMD", help="command with the serial line on stdin/stdout")
    parser.add_argument("--baud", type=int, default=38400, choices=sorted(_BAUDS),
                        help="baud rate of --device (default 38400)")
    parser.add_argument("--no-reset", action="store_true",
                        help="no break before each transcript: the runner asks for the reset button")
    parser.add_argument("--board", choices=transcript.BOARDS,
                        help="board name for '# boards:' lines (default: kl25z for --device, host for"
                             " --pty, qemu for --command)")
    parser.add_argument("--expect", metavar="FILE", help="compare the output of the one script with FILE")
    parser.add_argument("--quiet-ms", type=int, default=200, help="quiet time in ms (default 200)")
    parser.add_argument("--prompt", metavar="TEXT",
                        help="the shell's prompt: a line answered by it needs only --prompt-quiet-ms")
    parser.add_argument("--prompt-quiet-ms", type=int, default=50,
                        help="quiet time in ms once every line sent is answered (default 50)")
    parser.add_argument("--time-limit", type=float, default=60.0,
                        help="seconds a transcript may take beyond its waits (default 60)")
    parser.add_argument("--max-wait", type=float, metavar="S",
                        help="fail a transcript at once when its waits add up to more than S seconds")
    parser.add_argument("--save", metavar="DIR", help="write each transcript's output to DIR/NAME.actual")
    parser.add_argument("--require", metavar="PATH", action="append", default=[],
                        help="fail at once when PATH is missing (with --require-hint's advice)")
    parser.add_argument("--require-hint", metavar="TEXT", default="", help="what to do about a missing file")
    parser.add_argument("scripts", nargs="+", metavar="SCRIPT")
    args = parser.parse_args(argv)
    if args.expect and len(args.scripts) != 1:
        parser.error("--expect takes one script")
    if args.board is None:
        args.board = "kl25z" if args.device else "host" if args.pty else "qemu"
    return args


def open_endpoint(args: argparse.Namespace) -> Tuple["Endpoint", str]:
    """The serial line the transcripts run on, and its name for the report; raises OSError."""
    if args.command:
        return CommandEndpoint(shlex.split(args.command)), args.command
    path = args.device or args.pty
    simulator = simulator_holding(path) if args.pty else None
    if args.pty and simulator is None and len(args.scripts) != 1:
        raise OSError(f"{path}: no corvane-sim of this user holds it, so it cannot be reset before each"
                      " transcript: give one script")
    reset = ("signal" if simulator else "none") if args.pty else "by hand" if args.no_reset else "break"
    try:
        return TerminalEndpoint(path, args.baud if args.device else None, reset, simulator), path
    except (OSError, termios.error) as err:
        raise OSError(f"cannot open {path}: {err}") from err


def run_transcript(args: argparse.Namespace, endpoint: "Endpoint", path: str, script, capture: bool,
                   report: Callable[[str], None]) -> Optional[bool]:
    """Runs one transcript and reports it: True passed, False failed, None skipped."""
    name = script_name(path)
    if not script.runs_on(args.board):
        report(f"--- {name}: skipped: not for this board (# boards: {', '.join(sorted(script.boards))})")
        return None
    expected_path = args.expect or (None if capture else expected_beside(path))
    began = time.monotonic()
    waits = sum(s.ms for s in script.steps if isinstance(s, transcript.Wait)) / 1000.0
    if args.max_wait is not None and waits > args.max_wait:
        report(f"--- {name}: FAILED: its waits take {waits:.0f} s of wall-clock time, more than"
               f" {args.max_wait:.0f} s; if only the simulated board can run it, say '# boards: host'"
               " in the script")
        return False

    def echo(chunk: bytes) -> None:
        sys.stdout.buffer.write(chunk)
        sys.stdout.buffer.flush()

    problem = ""
    session = None
    try:
        endpoint.start()
        session = Session(endpoint, args.quiet_ms / 1000.0, waits + args.time_limit,
                          echo if capture else None,
                          args.prompt.encode() if args.prompt else None, args.prompt_quiet_ms / 1000.0)
        session.run(script)
    except TranscriptFailure as err:
        problem = str(err)
    except OSError as err:  # the line itself failed
        problem = f"serial line error: {err}"
    finally:
        endpoint.stop()
    output = bytes(session.received) if session is not None else b""
    if args.save:
        os.makedirs(args.save, exist_ok=True)
        with open(os.path.join(args.save, name + ".actual"), "wb") as f:
            f.write(output)
    difference = ""
    if expected_path is not None and not problem:
        try:
            with open(expected_path, "rb") as f:
                _, difference = transcript.compare(f.read(), output)
        except (OSError, transcript.ExpectedError) as err:
            problem = f"cannot use {expected_path}: {err}"
    took = time.monotonic() - began
    if not problem and not difference:
        report(f"--- {name}: passed in {took:.1f} s")
        return True
    report(f"--- {name}: FAILED after {took:.1f} s: {problem or 'output differs from ' + expected_path}")
    if problem and output:
        report(f"    the firmware had sent {len(output)} bytes, ending: {transcript.visible(output[-160:])}")
    if difference:
        report(difference)
    return False


def main(argv: List[str]) -> int:
    args = parse_args(argv)
    capture = args.expect is None and len(args.scripts) == 1
    report_stream = sys.stderr if capture else sys.stdout

    def report(text: str) -> None:
        report_stream.write(text if text.endswith("\n") else text + "\n")
        report_stream.flush()

    missing = [p for p in args.require if not os.path.exists(p)]
    if missing:
        for path in missing:
            report(f"missing {path}: {args.require_hint}" if args.require_hint else f"missing {path}")
        return 1

    scripts = []
    for path in args.scripts:
        try:
            scripts.append((path, transcript.load_script(path)))
        except (OSError, transcript.ScriptError) as err:
            report(f"console_runner.py: {err}")
            return 2
    try:
        endpoint, where = open_endpoint(args)
    except OSError as err:
        report(f"console_runner.py: {err}")
        return 2

    passed = failed = 0
    report(f"{START_MARKER}: {len(scripts)} transcript(s) on {args.board} through {where}")
    try:
        for path, script in scripts:
            result = run_transcript(args, endpoint, path, script, capture, report)
            passed += result is True
            failed += result is False
    finally:
        endpoint.close()
    report(DONE_MARKER)
    report(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
