#!/usr/bin/python3
"""Instruction counts of the ARMv6-M paths of an image on QEMU's microbit machine.

Runs the image under QEMU with the insntrace plugin and -icount shift=0 (one instruction, one
nanosecond of virtual time), drives its serial line through a fixed session and prints, per path,
the min/mean/max instructions and the Cortex-M0+ cycles estimated from them.

Repeatable run to run: the plugin holds the virtual CPU at each pass of the idle task's wait
(--sync), and input is handed to the UART only while it stands there (at most one receive FIFO's
worth per stop, its receive event checked through QEMU's monitor). So every byte arrives at the same
point of virtual time in every run, and the trace does not depend on the host's speed.

    insncount.py --plugin insntrace.so build/qemu/corvane-qemu.elf
    insncount.py --plugin insntrace.so --peer riot peer/shell-idle.elf     (RIOT 2023.04, same machine)
"""
import argparse
import array
import bisect
import fcntl
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

# nRF51 UART0 (QEMU's microbit): registers the benchmark recognises in the trace.
UART0_BASE = 0x40002000
UART0_RXD = 0x40002518
UART0_TXD = 0x4000251C
UART0_EVENTS_RXDRDY = 0x40002108
UART_FIFO = 6  # bytes QEMU's nRF51 UART takes at once; a stop hands over no more

TRACE_LIMIT = 1 << 30  # bytes: a session writes some tens of MB; a runaway run stops there
STOP_TIMEOUT = 120.0  # seconds of host time from one idle pass to the next

MARK_LOAD = 0xFFFFFFF1
MARK_STORE = 0xFFFFFFF3

# SVCall and PendSV return into a task, maybe at its entry: a `bx` there is the exception return even
# when it lands on a function's first instruction.
SWITCH_VECTORS = (11, 14)

# Exception numbers of the vectors the report names.
VECTOR_NAMES = {2: "NMI", 3: "HardFault", 11: "SVCall", 14: "PendSV", 15: "SysTick", 16 + 2: "UART0"}

# Cortex-M0+ cycle estimate: the instruction timings of ARM's Cortex-M0+ Technical Reference Manual
# (zero wait states, single-cycle multiplier), plus its 15-cycle exception entry latency for each
# handler entered and 15 cycles for each exception return (unstacking), tail-chaining not modelled.
EXCEPTION_ENTRY_CYCLES = 15
EXCEPTION_RETURN_CYCLES = 15

# The fixed session: (text to send, what must be seen after it). Our firmware's answers end with the
# prompt; the clock set crosses midnight and a year end while the session waits.
CORVANE_SESSION = [
    ("help\r", 1),
    ("status\r", 1),
    ("date\r", 1),
    ("date 31.12.2026\r", 1),
    ("time 23:59:59,50\r", 1),
    ("wait 120", 0),  # idle passes (ticks): the clock crosses midnight and the year end
    ("date\r", 1),
    ("time\r", 1),
    ("date\r", 1),
]
PEER_SESSIONS = {
    # RIOT 2023.04's shell: the same commands it knows (help, date), its own prompt.
    "riot": [("help\r", 1), ("date\r", 1), ("wait 120", 0), ("date\r", 1), ("date\r", 1)],
}


# ---------------------------------------------------------------------------------------------
# The image: symbols, code and vectors.


class Image:
    def __init__(self, path):
        from elftools.elf.elffile import ELFFile  # Debian's python3-pyelftools
        self.path = path
        with open(path, "rb") as f:
            elf = ELFFile(f)
            self.segments = []
            for seg in elf.iter_segments():
                if seg["p_type"] == "PT_LOAD" and seg["p_filesz"] > 0:
                    self.segments.append((seg["p_vaddr"], seg.data()))
            symtab = elf.get_section_by_name(".symtab")
            if symtab is None:
                raise SystemExit(f"{path}: no symbol table")
            funcs = {}
            self.objects = {}
            for sym in symtab.iter_symbols():
                kind = sym["st_info"]["type"]
                if kind == "STT_FUNC" and sym.name:
                    funcs.setdefault(sym["st_value"] & ~1, sym.name)
                elif kind == "STT_OBJECT" and sym.name:
                    self.objects[sym.name] = (sym["st_value"], sym["st_size"])
        names = demangle(list(funcs.values()))
        self.func_addrs = sorted(funcs)
        self.func_names = [names[funcs[a]] for a in self.func_addrs]
        self.func_starts = set(self.func_addrs)
        self.addr_of = {name: addr for addr, name in zip(self.func_addrs, self.func_names)}
        self.vectors = self._vectors()

    def read(self, addr, size):
        for base, data in self.segments:
            if base <= addr and addr + size <= base + len(data):
                return data[addr - base:addr + size - base]
        return None

    def function(self, pc):
        i = bisect.bisect_right(self.func_addrs, pc) - 1
        return self.func_names[i] if i >= 0 else f"0x{pc:x}"

    def function_start(self, pc):
        i = bisect.bisect_right(self.func_addrs, pc) - 1
        return self.func_addrs[i] if i >= 0 else None

    def symbol(self, names):
        """The address of the first of the comma-separated functions that the image has."""
        for name in names.split(","):
            addr = self._symbol(name)
            if addr is not None:
                return addr
        raise SystemExit(f"{self.path}: none of the functions {names}")

    def _symbol(self, name):
        for candidate in (name, name.split("(")[0]):
            if candidate in self.addr_of:
                return self.addr_of[candidate]
        for addr, full in zip(self.func_addrs, self.func_names):
            if full.split("(")[0].split("::")[-1] == name:
                return addr
        return None

    def _vectors(self):
        """Exception number of each handler entry address (the vector table at address 0)."""
        words = self.read(0, 4 * 48)
        if words is None:
            raise SystemExit(f"{self.path}: no vector table at address 0")
        entries = {}
        for n in range(2, 48):  # not the stack top (0) nor reset (1): reset is not a return path
            target = int.from_bytes(words[4 * n:4 * n + 4], "little")
            if target & 1:
                entries.setdefault(target & ~1, n)
        return entries


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True)
        return dict(zip(names, out.stdout.split("\n")))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


# ---------------------------------------------------------------------------------------------
# Thumb (ARMv6-M) decoding: what the trace analysis needs of each instruction.

NORMAL, BCOND, B, BL, BLX, BX, POP_PC, MOV_PC, CPSID, CPSIE, MRS_PRIMASK, MSR_PRIMASK = range(12)


def decode(hw1, hw2):
    """(size, kind, cycles, operand) of one instruction; cycles without a taken branch's extra."""
    top5 = hw1 >> 11
    if top5 in (0b11101, 0b11110, 0b11111):
        if (hw1 & 0xF800) == 0xF000 and (hw2 & 0xD000) == 0xD000:
            return 4, BL, 3, None
        if (hw1 & 0xFFF0) == 0xF380 and (hw2 & 0xFF00) == 0x8800:
            return 4, (MSR_PRIMASK if (hw2 & 0xFF) == 16 else NORMAL), 3, None
        if hw1 == 0xF3EF and (hw2 & 0xF000) == 0x8000:
            return 4, (MRS_PRIMASK if (hw2 & 0xFF) == 16 else NORMAL), 3, None
        return 4, NORMAL, 3, None  # DSB, DMB, ISB
    if (hw1 & 0xFF87) == 0x4700:
        return 2, BX, 2, (hw1 >> 3) & 0xF
    if (hw1 & 0xFF87) == 0x4780:
        return 2, BLX, 2, None
    if (hw1 & 0xFF87) == 0x4687:
        return 2, MOV_PC, 2, None
    if (hw1 & 0xFF87) == 0x4487:
        return 2, B, 2, None  # add pc, rm: a computed jump
    if hw1 == 0xB672:
        return 2, CPSID, 1, None
    if hw1 == 0xB662:
        return 2, CPSIE, 1, None
    if (hw1 & 0xF000) == 0xD000 and (hw1 & 0x0F00) < 0x0E00:
        offset = (hw1 & 0xFF) - ((hw1 & 0x80) << 1)
        return 2, BCOND, 1, offset * 2 + 4
    if (hw1 & 0xF800) == 0xE000:
        offset = (hw1 & 0x7FF) - ((hw1 & 0x400) << 1)
        return 2, B, 2, offset * 2 + 4
    if (hw1 & 0xFE00) == 0xBC00:  # pop
        n = bin(hw1 & 0xFF).count("1")
        return (2, POP_PC, 3 + n, None) if hw1 & 0x100 else (2, NORMAL, 1 + n, None)
    if (hw1 & 0xFE00) == 0xB400:  # push
        return 2, NORMAL, 1 + bin(hw1 & 0x1FF).count("1"), None
    if (hw1 & 0xF000) == 0xC000:  # ldm, stm
        return 2, NORMAL, 1 + bin(hw1 & 0xFF).count("1"), None
    if (hw1 & 0xF800) == 0x4800 or (hw1 & 0xF000) in (0x5000, 0x6000, 0x7000, 0x8000, 0x9000):
        return 2, NORMAL, 2, None  # loads and stores
    return 2, NORMAL, 1, None


# ---------------------------------------------------------------------------------------------
# Trace analysis.


class Frame:
    """One execution of an exception handler, from its entry to its exception return."""

    def __init__(self, vector, start_insn, preempted):
        self.vector = vector
        self.start = start_insn
        self.preempted = preempted
        self.insns = 0
        self.cycles = EXCEPTION_ENTRY_CYCLES
        self.calls = []  # return addresses of the calls made inside the handler
        self.rx = 0
        self.tx = 0
        self.wakes = 0
        self.windows = []
        self.end = None


class Window:
    def __init__(self, start_insn, pc, frame):
        self.start = start_insn
        self.pc = pc
        self.frame = frame
        self.insns = 0
        self.functions = {}
        self.depth = 0  # calls minus returns since the window opened
        self.outer_depth = 0
        self.outer = None  # the outermost function the window reaches: where it lies
        self.end_pc = None  # the instruction that unmasked


class Analysis:
    def __init__(self, image, sync_pc, wake_words):
        self.image = image
        self.sync_pc = sync_pc
        self.wake_words = set(wake_words)
        self.frames = []
        self.windows = []
        self.syncs = []  # instruction count at each pass of the sync point
        self.tx = []  # instruction count at each write of TXD
        self.started_insn = None  # first entry of SVCall or PendSV: the scheduler runs from here on
        self.insns = 0
        self.pcs = None  # every instruction's address, when a profile is asked for

    def run(self, words):
        image = self.image
        info = {}
        entries = image.vectors
        stack = []
        masked = False
        saved = []
        window = None
        prev = None  # (pc, size, kind, operand)
        last_thread_pc = 0  # the task's last instruction: where a handler entered from thread mode
        i = 0
        n = len(words)
        while i < n:
            w = words[i]
            i += 1
            if w >= MARK_LOAD:
                addr = words[i]
                i += 1
                store = w == MARK_STORE
                frame = stack[-1] if stack else None
                if store and addr == UART0_TXD:
                    self.tx.append(self.insns)
                    if frame:
                        frame.tx += 1
                elif not store and addr == UART0_RXD and frame:
                    frame.rx += 1
                elif store and addr in self.wake_words and frame:
                    frame.wakes += 1
                continue
            pc = w
            d = info.get(pc)
            if d is None:
                code = image.read(pc, 4) or image.read(pc, 2)
                if code is None:
                    raise SystemExit(f"instruction at 0x{pc:x} outside the image")
                hw1 = int.from_bytes(code[0:2], "little")
                hw2 = int.from_bytes(code[2:4], "little") if len(code) >= 4 else 0
                d = info[pc] = decode(hw1, hw2)
            size, kind, cycles, operand = d

            # What the previous instruction did to the handler frames.
            if prev is not None:
                ppc, psize, pkind, poperand = prev
                if pkind == BCOND and pc != ppc + psize:
                    cycles_taken = 1
                    if stack:
                        stack[-1].cycles += cycles_taken
                if stack and pkind in (BX, POP_PC, MOV_PC):
                    frame = stack[-1]
                    if pc in frame.calls:
                        del frame.calls[frame.calls.index(pc):]
                    elif frame.calls or (pkind == BX and poperand != 14 and pc in image.func_starts
                                         and frame.vector not in SWITCH_VECTORS):
                        pass  # a jump through a register to a function (a tail call), not a return
                    else:
                        frame.end = self.insns
                        frame.cycles += EXCEPTION_RETURN_CYCLES
                        stack.pop()
                if stack and pkind in (BL, BLX):
                    stack[-1].calls.append(ppc + psize)
                direct = pkind in (B, BCOND) and poperand is not None and ppc + poperand == pc
            else:
                direct = False
            if pc in entries and not direct and prev is not None:
                preempted = image.function(last_thread_pc) if not stack else stack[-1].vector
                frame = Frame(entries[pc], self.insns, preempted)
                if frame.vector in (11, 14) and self.started_insn is None:
                    self.started_insn = self.insns
                self.frames.append(frame)
                stack.append(frame)
            if pc == self.sync_pc:
                self.syncs.append(self.insns)

            # The instruction itself.
            if not stack:
                last_thread_pc = pc
            if self.pcs is not None:
                self.pcs.append(pc)
            self.insns += 1
            if stack:
                stack[-1].insns += 1
                stack[-1].cycles += cycles
            if window is not None:
                window.insns += 1
                fn = image.function(pc)
                window.functions[fn] = window.functions.get(fn, 0) + 1
                pkind = prev[2]
                if pkind in (BL, BLX):
                    window.depth += 1
                elif pkind in (BX, POP_PC, MOV_PC):
                    window.depth -= 1
                if window.depth < window.outer_depth or window.outer is None:
                    window.outer_depth = window.depth
                    window.outer = fn
            if kind == CPSID and not masked:
                masked = True
                window = Window(self.insns - 1, pc, stack[-1] if stack else None)
                window.insns = 1
                window.functions[image.function(pc)] = 1
            elif kind == CPSIE and masked:
                masked = False
                self._close(window, pc)
                window = None
            elif kind == MRS_PRIMASK:
                saved.append(masked)
            elif kind == MSR_PRIMASK:
                restored = saved.pop() if saved else False
                if masked and not restored:
                    masked = False
                    self._close(window, pc)
                    window = None
                elif restored and not masked:
                    masked = True
                    window = Window(self.insns - 1, pc, stack[-1] if stack else None)
                    window.insns = 1
            prev = (pc, size, kind, operand)

    def _close(self, window, pc):
        window.end_pc = pc
        self.windows.append(window)
        if window.frame is not None:
            window.frame.windows.append(window)


# ---------------------------------------------------------------------------------------------
# QEMU, its serial line and its GDB stub.


class Monitor:
    """QEMU's human monitor, for the checks made while the machine stands at a stop."""

    def __init__(self, sock):
        self.sock = sock
        self._until_prompt()

    def _until_prompt(self):
        text = b""
        while not text.endswith(b"(qemu) "):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise SystemExit("QEMU's monitor closed the connection")
            text += chunk
        return text.decode(errors="replace")

    def command(self, line):
        self.sock.sendall(line.encode() + b"\n")
        return self._until_prompt()

    def word(self, addr):
        out = self.command(f"xp /1wx 0x{addr:x}")
        return int(out.rsplit(":", 1)[1].split()[0], 16)


def connect(path, proc, deadline):
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            return s
        except OSError:
            s.close()
            if proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("QEMU did not start:")
            time.sleep(0.01)


def start_qemu(image_path, plugin, trace_path, watches, sync, workdir):
    """QEMU with the plugin, its serial line on a pair of FIFOs (drained at every stop, so the UART
    model never finds its output blocked) and its monitor on a socket."""
    serial_path = os.path.join(workdir, "serial")
    input_path = serial_path + ".in"
    output_path = serial_path + ".out"
    monitor_path = os.path.join(workdir, "monitor")
    control_path = os.path.join(workdir, "control")
    os.mkfifo(input_path)
    os.mkfifo(output_path)
    serial_in = os.open(input_path, os.O_RDWR)
    serial_out = os.open(output_path, os.O_RDONLY | os.O_NONBLOCK)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(control_path)
    listener.listen(1)
    plugin_arg = (f"{plugin},out={trace_path},limit={TRACE_LIMIT},sync=0x{sync:x},ctl={control_path}"
                  + "".join(f",watch=0x{b:x}+{s}" for b, s in watches))
    cmd = ["qemu-system-arm", "-M", "microbit", "-display", "none", "-icount", "shift=0,sleep=off",
           "-chardev", f"pipe,id=ser,path={serial_path}", "-serial", "chardev:ser",
           "-chardev", f"socket,id=mon,path={monitor_path},server=on,wait=on", "-mon", "chardev=mon",
           "-plugin", plugin_arg, "-kernel", image_path]
    log = open(os.path.join(workdir, "qemu.log"), "w+")
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    proc.log = log
    try:
        deadline = time.monotonic() + 20.0
        monitor_sock = connect(monitor_path, proc, deadline)  # QEMU waits for this before it goes on
        listener.settimeout(20.0)
        control, _ = listener.accept()  # then the plugin connects
        listener.close()
        control.settimeout(STOP_TIMEOUT)
        monitor = Monitor(monitor_sock)
    except BaseException:
        stop_qemu(proc)
        raise
    return proc, (serial_in, serial_out), monitor, control


def stop_qemu(proc, failed=True):
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    if failed:
        proc.log.seek(0)
        sys.stderr.write(proc.log.read())
    proc.log.close()


def pending_in(fd):
    """Bytes written to the FIFO that QEMU has not read yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def drive(image, args, workdir):
    """Runs the session; returns the trace, the log of stops (stop number, event, text) and the
    serial output."""
    trace_path = os.path.join(workdir, "trace.bin")
    watches = [(UART0_BASE, 0x1000)] + [(a, 4) for a in args.wake_words]
    sync = image.symbol(args.sync)
    proc, serial, monitor, control = start_qemu(image.path, args.plugin, trace_path, watches, sync, workdir)
    try:
        result = session(args, proc, serial, monitor, control, trace_path)
    except BaseException:
        stop_qemu(proc)
        raise
    stop_qemu(proc, failed=False)
    return result


def session(args, proc, serial, monitor, control, trace_path):
    serial_in, serial_out = serial
    output = bytearray()
    events = []
    prompt = args.prompt.encode()
    stops = 0
    running = False

    def next_stop():
        """Lets the machine run to the next pass of the sync point and takes what it sent."""
        nonlocal stops, running
        if running:
            control.sendall(b"g")
        if control.recv(1) != b"s":
            raise SystemExit("the trace plugin went away")
        running = True
        stops += 1
        while True:  # QEMU wrote everything sent so far before the stop
            try:
                chunk = os.read(serial_out, 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            output.extend(chunk)

    def wait_prompts(count):
        limit = stops + args.max_stops
        while output.count(prompt) < count:
            if stops > limit:
                raise SystemExit(f"no answer after {args.max_stops} idle passes; got:\n"
                                 + output.decode(errors="replace"))
            next_stop()

    def hand_over(part):
        """Puts part into the UART while the machine stands still; the receive event is raised."""
        os.write(serial_in, part)
        deadline = time.monotonic() + 10.0
        while pending_in(serial_in) > 0 or monitor.word(UART0_EVENTS_RXDRDY) == 0:
            if time.monotonic() > deadline:
                raise SystemExit("QEMU's UART took no input")
            time.sleep(0.0005)

    if True:
        prompts = 1
        wait_prompts(prompts)  # start-up: the help screen and the prompt
        events.append((stops, "answered", "(start-up)"))
        for text, answers in args.session:
            if text.startswith("wait "):
                for _ in range(int(text.split()[1])):
                    next_stop()
                continue
            data = text.encode()
            events.append((stops, "send", text))
            while data:
                part, data = data[:UART_FIFO], data[UART_FIFO:]
                hand_over(part)
                if data:
                    next_stop()
            prompts += answers
            wait_prompts(prompts)
            events.append((stops, "answered", text))
        control.sendall(b"q")
        monitor.sock.sendall(b"quit\n")
        proc.wait(timeout=20)
    words = array.array("I")
    with open(trace_path, "rb") as f:
        words.frombytes(f.read())
    if sys.byteorder != "little":
        words.byteswap()
    return words, events, bytes(output)


# ---------------------------------------------------------------------------------------------
# The report.


def short(name):
    """A function's name without its namespace and parameters."""
    return name.replace("(anonymous namespace)::", "").split("(")[0].split("<")[0].split(" ")[-1]


def stats(values):
    if not values:
        return None
    return min(values), sum(values) / len(values), max(values)


def row(name, frames, note=""):
    insns = [f.insns for f in frames]
    cycles = [f.cycles for f in frames]
    s = stats(insns)
    if s is None:
        print(f"  {name:<44} {'-':>5}")
        return
    c = stats(cycles)
    print(f"  {name:<44} {len(insns):5d} {s[0]:7d} {s[1]:8.1f} {s[2]:7d}   {c[0]:5d}-{c[2]:<5d} {note}")


def report(image, a, events, output, args):
    frames = [f for f in a.frames if f.end is not None]
    running = [f for f in frames if a.started_insn is not None and f.start >= a.started_insn]
    by = lambda vec: [f for f in running if f.vector == vec]
    print(f"Instruction counts: {os.path.basename(image.path)} on QEMU microbit, -icount shift=0")
    print("  cycles: Cortex-M0+ TRM instruction timings, zero wait states, + 15 entry + 15 return per exception")
    print(f"  {'path':<44} {'n':>5} {'min':>7} {'mean':>8} {'max':>7}   cycles")
    pendsv = by(14)
    row("PendSV, entry to exception return", pendsv)
    systick = by(15)
    if systick:
        for woken in (0, 1, 2):
            row(f"SysTick, {woken} task{'s' if woken != 1 else ''} woken", [f for f in systick if f.wakes == woken])
        more = [f for f in systick if f.wakes > 2]
        if more:
            row("SysTick, more tasks woken", more)
    uart = by(16 + 2)
    rx = [f for f in uart if f.rx > 0]
    row("UART0 interrupt, receiving", rx,
        f"{sum(f.rx for f in rx) / len(rx):.1f} bytes each" if rx else "")
    row("UART0 interrupt, transmitting", [f for f in uart if f.rx == 0])

    print("  interrupt-masked windows (cpsid to cpsie, instructions):")
    after = [w for w in a.windows if a.started_insn is not None and w.start >= a.started_insn]
    before = [w for w in a.windows if a.started_insn is None or w.start < a.started_insn]

    def longest(label, ws):
        if not ws:
            return
        w = max(ws, key=lambda x: x.insns)
        where = w.outer or a.image.function(w.pc)
        inner = sorted((fn for fn in w.functions if fn != where), key=lambda fn: -w.functions[fn])
        calls = f" around {', '.join(short(fn) for fn in inner[:3])}" if inner else ""
        median = sorted(x.insns for x in ws)[len(ws) // 2]
        print(f"    {label:<42} {w.insns:6d}  (median {median:3d}) in {short(where)}{calls}")

    longest("longest while the scheduler runs", after)
    for woken in (0, 1, 2):
        longest(f"  in SysTick, {woken} woken", [w for w in after if w.frame and w.frame.vector == 15
                                                 and w.frame.wakes == woken])
    longest("  in PendSV", [w for w in after if w.frame and w.frame.vector == 14])
    longest("  in task code", [w for w in after if w.frame is None])
    if before:
        print(f"    start-up, until the first task: {len(before)} window(s), "
              f"longest {max(w.insns for w in before)}, last one {before[-1].insns} instructions "
              f"(from {short(a.image.function(before[-1].pc))} to {short(a.image.function(before[-1].end_pc))})")

    # Per command: output characters and the command line's own cost.
    print("  serial path:")
    sends = [(e[0], e[2]) for e in events if e[1] == "send"]
    answered = {e[2]: e[0] for e in events if e[1] == "answered"}
    spans = []
    for idx, (stop, text) in enumerate(sends):
        end_stop = [e[0] for e in events if e[1] == "answered"][idx + 1]
        begin = a.syncs[stop - 1] if stop >= 1 else 0
        end = a.syncs[end_stop - 1] if end_stop - 1 < len(a.syncs) else a.insns
        spans.append((text.strip(), begin, end))
    for text, begin, end in spans:
        tx = [t for t in a.tx if begin <= t < end]
        if len(tx) < 2:
            continue
        if text == "help":
            per = (tx[-1] - tx[0]) / (len(tx) - 1)
            print(f"    one output character, all-in ({text}: {len(tx)} characters)   {per:8.1f} instructions")
            if args.profile and a.pcs is not None:
                counts = {}
                for pc in a.pcs[tx[0]:tx[-1]]:
                    fn = a.image.function(pc)
                    counts[fn] = counts.get(fn, 0) + 1
                print(f"  profile of one output character ({text}, instructions per character):")
                for fn, n in sorted(counts.items(), key=lambda kv: -kv[1])[:args.profile]:
                    print(f"    {n / (len(tx) - 1):6.2f}  {fn}")
    lines = []
    spans_date = []
    for text, begin, end in spans:
        if text != "date":
            continue
        tx = [t for t in a.tx if begin <= t < end]
        if not tx:
            continue
        idle = [s for s in a.syncs if s <= tx[0]]
        wake = min((f.start for f in a.frames if idle and f.start > idle[-1]), default=begin)
        rx_frames = [f for f in a.frames if f.rx > 0 and begin <= f.start < end]
        inside = sum(f.insns for f in rx_frames if f.start >= wake)
        lines.append(tx[-1] - wake + 1 - inside + sum(f.insns for f in rx_frames))
        spans_date.append((wake, tx[-1] + 1))
    s = stats(lines)
    if s:
        print(f"    command line `date` (receive, poll, dispatch, answer), {len(lines)} runs: "
              f"min {s[0]} / mean {s[1]:.1f} / max {s[2]} instructions")
    if args.profile and a.pcs is not None and spans_date:
        begin, end = spans_date[-1]
        counts = {}
        for pc in a.pcs[begin:end]:
            fn = a.image.function(pc)
            counts[fn] = counts.get(fn, 0) + 1
        print(f"  profile of the last `date` line ({end - begin} instructions):")
        for fn, n in sorted(counts.items(), key=lambda kv: -kv[1])[:args.profile]:
            print(f"    {n:6d}  {fn}")
    print(f"  session: {len(a.syncs)} idle passes, {a.insns} instructions, {len(output)} characters out")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("elf")
    p.add_argument("--plugin", required=True, help="the built insntrace.so")
    p.add_argument("--peer", choices=sorted(PEER_SESSIONS), help="a peer image: its session and defaults")
    p.add_argument("--sync", help="function of the idle task to stop at (default: vPortIdleWait)")
    p.add_argument("--prompt", help="text that ends each answer")
    p.add_argument("--max-stops", type=int, default=400)
    p.add_argument("--keep-trace", help="copy the raw trace here")
    p.add_argument("--profile", type=int, default=0, metavar="N",
                   help="also print the N functions that take most of the last `date` line")
    args = p.parse_args()
    image = Image(args.elf)
    if args.peer:
        args.session = PEER_SESSIONS[args.peer]
        args.sync = args.sync or "pm_set_lowest,sched_arch_idle"
        args.prompt = args.prompt or "> "
        args.wake_words = []
    else:
        args.session = CORVANE_SESSION
        args.sync = args.sync or "vPortIdleWait"
        args.prompt = args.prompt or "CMD> "
        # A task woken by the tick leaves a delayed list: each store to a list's item count is one.
        args.wake_words = [image.objects[n][0] for n in ("xDelayedTaskList1", "xDelayedTaskList2")
                           if n in image.objects]
    args.plugin = os.path.abspath(args.plugin)
    with tempfile.TemporaryDirectory(prefix="insncount-") as workdir:
        words, events, output = drive(image, args, workdir)
        if args.keep_trace:
            with open(args.keep_trace, "wb") as f:
                words.tofile(f)
    a = Analysis(image, image.symbol(args.sync), args.wake_words)
    if args.profile:
        a.pcs = []
    a.run(words)
    report(image, a, events, output, args)


if __name__ == "__main__":
    main()
