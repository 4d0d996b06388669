"""QEMU's microbit machine under the insntrace plugin, driven through a fixed serial session: the
virtual CPU held at each pass of the idle task's wait, and input handed to the UART only then."""
import array
import fcntl
import os
import socket
import struct
import subprocess
import sys
import termios
import time

UART0_BASE = 0x40002000
UART0_EVENTS_RXDRDY = 0x40002108
UART_FIFO = 6  # bytes QEMU's nRF51 UART takes at once; a stop hands over no more

TRACE_LIMIT = 1 << 30  # bytes: a session writes some tens of MB; a runaway run stops there
STOP_TIMEOUT = 120.0  # seconds of host time from one idle pass to the next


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

