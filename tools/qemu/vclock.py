#!/usr/bin/env python3
"""The qemu board's firmware in its own virtual time, with serial input at exact times.

QEMU runs build/qemu/corvane-qemu.elf on its microbit machine with `-icount shift=0,sleep=off` and
the instruction-trace plugin of bench/insncount (insntrace.c), whose sync point holds the virtual
CPU at every pass of the idle task's wait (vPortIdleWait, just before its WFI). Time is the
firmware's own: the kernel's tick count (10 ms a tick), read at each hold through QEMU's monitor.

Input is a list of pieces (start time, bytes); each byte goes on the wire at 38400 baud (8N1, 260.4 us
a byte) after the one before, and is due at its stop bit; or a piece comes at once, every byte due at
its start, as QEMU's own stdio serial line takes a `printf`. At a hold in the tick period
[T, T + 10 ms) every byte due before T + 10 ms is handed to the UART, at most six at a time (the
receive FIFO of QEMU's nRF51 UART, which takes a chunk that size whole), each chunk confirmed
taken (nothing left in the pipe, RXDRDY raised) before the CPU goes on; the receive interrupt takes
it and the idle task holds again. At a hold the firmware has nothing to do until the next tick or
a received byte, so a byte handed over there reaches it as if it had arrived at its due time; one
due while the firmware is busy arrives at the next hold. Output is read at every hold and stamped
with the tick it was printed in. The same input gives the same record in every run.

    vclock.py --plugin SO [--json FILE] ELF START_MS:TEXT...   (TEXT with the escapes of scripts)
    vclock.py --plugin SO --script FILE [--expect FILE] ELF      a transcript script, as corvane-sim
                                                                plays it; its output compared
"""

import dataclasses
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(_ROOT, "tools", "armv6m"))
sys.path.insert(0, os.path.join(_ROOT, "bench", "insncount"))
sys.path.insert(0, os.path.join(_ROOT, "tools"))
import arm_image  # noqa: E402  (the ARM images' one ELF reader)
from qemu_driver import Monitor, connect, pending_in  # noqa: E402  (QEMU's monitor and serial pipe, as the benchmark drives them)
import transcript  # noqa: E402  (the scripts' one Python parser, and the comparison)

TICK_US = 10_000
BYTE_US = 10 * 1_000_000 / 38400  # 10 bits of 8N1 at 38400 baud
UART_FIFO = 6  # bytes QEMU's nRF51 UART takes at once
UART0_EVENTS_RXDRDY = 0x40002108
SKIP = 77  # ctest's skip code for the project's tests
HOLD_TIMEOUT_S = 30.0  # host time from one hold to the next before the run is given up


@dataclasses.dataclass
class Record:
    """What happened, in microseconds of virtual time since the kernel's tick 0."""
    arrived: list = dataclasses.field(default_factory=list)  # (due, handed over, byte) per byte
    printed: list = dataclasses.field(default_factory=list)  # (tick start, hold, bytes) per hold with output
    holds: int = 0  # holds at the idle task's wait so far: an event's count places it among the CPU's passes

    def output(self):
        return b"".join(chunk for _, _, chunk in self.printed)

    def to_json(self):
        return {"arrived": [[d, h, b] for d, h, b in self.arrived],
                "printed": [[t, h, c.decode("latin-1")] for t, h, c in self.printed]}


def wire_times(pieces):
    """(due time in us, byte) for every byte of the pieces (start time, bytes[, at once]), at the line
    rate: a piece starts at its start time or when the one before has left the wire, whichever is
    later. A piece sent at once (as `printf` into QEMU's stdio does) has every byte due at its start."""
    out = []
    free = 0.0
    for start_us, data, *at_once in sorted(pieces, key=lambda p: p[0]):
        t = max(float(start_us), free)
        if at_once and at_once[0]:
            out += [(round(t), b) for b in data]
            continue
        for b in data:
            t += BYTE_US
            out.append((round(t), b))
        free = t
    return out


def tick_address(path):
    """The address of the kernel's tick count: xKernelTick.xTickCount, its member's offset from the
    image's debug information."""
    elf = arm_image.Elf(path)
    record = elf.symbol("xKernelTick")
    if record is None:
        raise SystemExit(f"{path}: no symbol xKernelTick")
    from elftools.elf.elffile import ELFFile  # found by arm_image
    with open(path, "rb") as f:
        dwarf = ELFFile(f).get_dwarf_info()
        for cu in dwarf.iter_CUs():
            for die in cu.iter_DIEs():
                if die.tag == "DW_TAG_member" and die.attributes.get("DW_AT_name") is not None \
                        and die.attributes["DW_AT_name"].value == b"xTickCount":
                    parent = die.get_parent()
                    name = parent.attributes.get("DW_AT_name")
                    if name is not None and name.value == b"xKERNEL_TICK":
                        return record.value + die.attributes["DW_AT_data_member_location"].value
    raise SystemExit(f"{path}: no member xTickCount of xKERNEL_TICK in its debug information")


def run(elf, plugin, pieces, until_us, quiet_us=None, feeder=None):
    """Runs the image from power-up until virtual time until_us (and, with quiet_us, on until the
    line has been quiet both ways for that long after the last byte due); returns the Record. With
    feeder, input comes from feeder(now, last activity) at each hold once every byte given is
    handed over instead: a list of (due time, byte) to send, or None to end the run."""
    image = arm_image.Elf(elf)
    idle = image.symbol("vPortIdleWait")
    if idle is None:
        raise SystemExit(f"{elf}: no symbol vPortIdleWait")
    tick_at = tick_address(elf)
    due = wire_times(pieces)
    with tempfile.TemporaryDirectory(prefix="vclock-") as work:
        serial = os.path.join(work, "serial")
        os.mkfifo(serial + ".in")
        os.mkfifo(serial + ".out")
        serial_in = os.open(serial + ".in", os.O_RDWR)
        serial_out = os.open(serial + ".out", os.O_RDWR | os.O_NONBLOCK)
        control_path = os.path.join(work, "control")
        monitor_path = os.path.join(work, "monitor")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(control_path)
        listener.listen(1)
        cmd = ["qemu-system-arm", "-M", "microbit", "-display", "none", "-icount", "shift=0,sleep=off",
               "-chardev", f"pipe,id=ser,path={serial}", "-serial", "chardev:ser",
               "-chardev", f"socket,id=mon,path={monitor_path},server=on,wait=on", "-mon", "chardev=mon",
               "-plugin", f"{plugin},out=/dev/null,sync=0x{idle.address:x},ctl={control_path}",
               "-kernel", elf]
        log = open(os.path.join(work, "qemu.log"), "w+")
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + 20.0
            monitor = Monitor(connect(monitor_path, proc, deadline))
            listener.settimeout(20.0)
            control, _ = listener.accept()
            control.settimeout(HOLD_TIMEOUT_S)
            record = _session(monitor, control, serial_in, serial_out, tick_at, due, until_us, quiet_us, feeder)
            control.sendall(b"q")
            monitor.sock.sendall(b"quit\n")
            proc.wait(timeout=20)
            return record
        except BaseException:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            log.seek(0)
            sys.stderr.write(log.read())
            raise
        finally:
            log.close()
            listener.close()
            os.close(serial_in)
            os.close(serial_out)


def _session(monitor, control, serial_in, serial_out, tick_at, due, until_us, quiet_us, feeder):
    record = Record()
    next_byte = 0
    last_activity = due[-1][0] if due else 0
    while True:
        if control.recv(1) != b"s":
            raise SystemExit("the trace plugin went away")
        record.holds += 1
        now = monitor.word(tick_at) * TICK_US
        chunk = b""
        while True:
            try:
                part = os.read(serial_out, 65536)
            except BlockingIOError:
                break
            if not part:
                break
            chunk += part
        if chunk:
            record.printed.append((now, record.holds, chunk))
            last_activity = max(last_activity, now)
        if feeder is not None and next_byte == len(due):
            more = feeder(now, max(last_activity, due[-1][0] if due else 0))
            if more is None:
                return record
            due.extend(more)
        elif feeder is None and next_byte == len(due) and now >= until_us and (quiet_us is None or now >= last_activity + quiet_us):
            return record
        part = []
        while next_byte < len(due) and len(part) < UART_FIFO and due[next_byte][0] < now + TICK_US:
            part.append(due[next_byte])
            next_byte += 1
        if part:
            if monitor.word(UART0_EVENTS_RXDRDY) != 0:
                raise SystemExit(f"at {now} us the UART still holds a byte at the idle task's wait")
            os.write(serial_in, bytes(b for _, b in part))
            limit = time.monotonic() + 10.0
            while pending_in(serial_in) > 0 or monitor.word(UART0_EVENTS_RXDRDY) == 0:
                if time.monotonic() > limit:
                    raise SystemExit("QEMU's UART took no input")
                time.sleep(0.0002)
            record.arrived.extend((t, max(t, now), b) for t, b in part)
        control.sendall(b"g")


class ScriptFeeder:
    """A transcript script as corvane-sim plays it: a send waits until the line has been quiet both
    ways for 100 ms, then its bytes follow at the line rate; a wait counts from the step before it.
    The run ends once the line has been quiet for 500 ms after the last step."""

    QUIET_US = 100_000
    END_US = 500_000

    def __init__(self, steps):
        self.steps = list(steps)
        self.next = 0
        self.mark = 0  # when the step before ended
        self.wait_end = None

    def __call__(self, now, last):
        while self.next < len(self.steps):
            step = self.steps[self.next]
            if isinstance(step, transcript.Wait):
                if self.wait_end is None:
                    self.wait_end = self.mark + step.ms * 1000
                if now + TICK_US <= self.wait_end:
                    return []
                self.wait_end = None
                self.mark = now
                self.next += 1
                continue
            if now < last + self.QUIET_US:
                return []
            self.next += 1
            sent = wire_times([(now, step.data)])
            self.mark = sent[-1][0]
            return sent
        return [] if now < last + self.END_US else None


def missing(elf, plugin):
    """What a run needs and does not find: QEMU, the image, the built plugin."""
    return ([] if shutil.which("qemu-system-arm") else ["qemu-system-arm"]) + [p for p in (elf, plugin)
                                                                            if not os.path.exists(p)]


def _unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def main(argv):
    import argparse
    parser = argparse.ArgumentParser(prog="vclock.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--plugin", required=True, help="the built insntrace.so")
    parser.add_argument("--until-ms", type=int, default=1000)
    parser.add_argument("--json", help="write the record there")
    parser.add_argument("--script", help="play this transcript script instead of the pieces")
    parser.add_argument("--expect", help="with --script: compare the output with this expected text")
    parser.add_argument("elf")
    parser.add_argument("pieces", nargs="*", metavar="START_MS:TEXT")
    args = parser.parse_args(argv)
    pieces = []
    for p in args.pieces:
        start, _, text = p.partition(":")
        pieces.append((int(start) * 1000, _unescape(text)))
    lacking = missing(args.elf, args.plugin)
    if lacking:
        print(f"skipped: {', '.join(lacking)} missing (tools/deps.sh check installs QEMU; make check builds the rest)")
        return SKIP
    if args.script:
        record = run(args.elf, args.plugin, [], 0, feeder=ScriptFeeder(transcript.load_script(args.script).steps))
        if args.expect:
            with open(args.expect, "rb") as f:
                same, diff = transcript.compare(f.read(), record.output())
            sys.stdout.write(f"{args.script}: {'matches' if same else diff}\n")
            return 0 if same else 1
        sys.stdout.buffer.write(record.output())
        return 0
    record = run(args.elf, args.plugin, pieces, args.until_ms * 1000, quiet_us=200_000)
    for t, _, chunk in record.printed:
        sys.stdout.write(f"{t / 1000:10.1f} ms  {chunk!r}\n")
    sys.stdout.write(f"{len(record.arrived)} bytes in, {record.holds} holds\n")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(record.to_json(), f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
