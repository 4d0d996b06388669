#!/usr/bin/env python3
"""Source-level debugging of the ARM images, as make qemu-debug and make debug give it:

- gdb-multiarch on the qemu image in QEMU (attached through a pipe, so no port is used) stops at
  main on its source line, steps by source lines, and backtraces the task creation with arguments,
  files and lines down to main; backtraces from a handler reach the exception frame, and every
  backtrace ends cleanly (the start-up's and the port's assembly carry call-frame information);
- the kl25z ELF carries the same line information;
- make qemu-debug refuses a GDB_PORT that is taken (an ephemeral listening port) or malformed,
  before building or starting anything.

Environment: QEMU_ELF (the qemu image), KL25Z_BUILD (a built kl25z folder)."""
import os
import re
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GDB = "gdb-multiarch"


def need_env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return value


def gdb(elf, *commands, remote=None):
    args = [GDB, "-nx", "-batch", elf]
    if remote:
        args += ["-ex", f"target remote | {remote}"]
    for c in commands:
        args += ["-ex", c]
    return subprocess.run(args, capture_output=True, text=True, timeout=120).stdout


class SourceLevel(unittest.TestCase):
    def test_qemu_image_stops_at_main_steps_and_backtraces_with_lines(self):
        elf = need_env("QEMU_ELF")
        qemu = f"exec qemu-system-arm -M microbit -display none -monitor none -serial null -gdb stdio -S -kernel {elf}"
        out = gdb(elf, "break main", "continue", "step", "break xTaskCreate", "continue", "backtrace", "kill",
                  remote=qemu)
        # main's first instruction may be the first line of a function inlined into it
        self.assertRegex(out, r"Breakpoint 1, main \(\) at \S+\.cpp:\d+\n\d+\t", out)
        # step went on by source line: into the next function, or to main's next line past inlined code
        self.assertRegex(out, r"Breakpoint 1, main .*\n\d+\t.*\n(\w+ \(\) at \S+\.cpp:\d+\n)?\d+\t", out)
        frames = re.findall(r"^#\d+ .*$", out, re.M)
        self.assertRegex(frames[0], r'xTaskCreate \(pvTaskCode=(pvTaskCode@entry=)?0x[0-9a-f]+ <ShellTask\(void\*\)>, '
                         r'pcName=(pcName@entry=)?0x[0-9a-f]+ "Shell", usStackDepth=(usStackDepth@entry=)?500, .*\) '
                         r'at \S*Generated_Code/tasks\.cpp:\d+$', out)
        self.assertRegex(frames[-1], r"^#\d+ +(0x[0-9a-f]+ in )?main \(\) at \S*Sources/ProcessorExpert\.cpp:\d+$", out)
        self.assertTrue(all(re.search(r" at \S+:\d+$", f) for f in frames), frames)

    def test_backtraces_from_a_handler_pass_the_exception_frame_and_end_cleanly(self):
        # Through the tick's interrupt, through PendSV's call of the kernel (assembly), and from the
        # start-up's first call: each ends without gdb giving up on a frame it cannot unwind.
        elf = need_env("QEMU_ELF")
        qemu = f"exec qemu-system-arm -M microbit -display none -monitor none -serial null -gdb stdio -S -kernel {elf}"
        out = gdb(elf, "break __init_hardware", "continue", "backtrace", "delete",
                  "break TmDt1_AddTick", "continue", "backtrace", "delete",
                  "break vTaskSwitchContext", "ignore 3 3", "continue", "backtrace", "kill", remote=qemu)
        traces = re.split(r"\nBreakpoint [\d.]+, ", out)[1:]  # 3.2: one location of several
        self.assertEqual(len(traces), 3, out)
        frames = [re.findall(r"^#\d+ +(?:0x[0-9a-f]+ in )?(\S+)", t, re.M) for t in traces]
        self.assertEqual(frames[0], ["__init_hardware", "__thumb_startup"], out)
        self.assertIn("RTOSTICKLDD1_OnCounterRestart", frames[1], out)
        # a function partly inlined into itself (cross-file inlining) shows as two frames of one name
        switch = [f for i, f in enumerate(frames[2]) if i == 0 or f != frames[2][i - 1]]
        self.assertEqual(switch[:3], ["vTaskSwitchContext", "vPortPendSVHandler", "<signal"], out)
        self.assertIn("<signal", frames[1], out)  # the exception frame, known by the handler's EXC_RETURN
        self.assertNotRegex(out, r"Backtrace stopped|corrupt stack", out)

    def test_kl25z_elf_has_the_line_of_main(self):
        elf = os.path.join(need_env("KL25Z_BUILD"), "corvane-kl25z.elf")
        # main's own lines, by number: cross-file inlining puts other files' lines at its start
        source = os.path.join(HERE, "..", "Sources", "ProcessorExpert.cpp")
        with open(source) as f:
            line = next(n for n, text in enumerate(f, 1) if "APP_Run();" in text)
        out = gdb(elf, f"info line ProcessorExpert.cpp:{line}")
        self.assertRegex(out, rf'Line {line} of "\S*Sources/ProcessorExpert\.cpp" (starts at|is at) address 0x[0-9a-f]+ <main\(\)',
                         out)


class QemuDebugPort(unittest.TestCase):
    def run_debug(self, port):
        env = dict(os.environ, GDB_PORT=port)
        return subprocess.run([os.path.join(HERE, "qemu.sh"), "debug"], env=env, capture_output=True, text=True,
                              timeout=60, stdin=subprocess.DEVNULL)

    def test_a_taken_port_is_refused(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = str(taken.getsockname()[1])
            result = self.run_debug(port)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"Port {port} is taken", result.stderr)
        self.assertEqual(result.stdout, "")  # nothing built, nothing started

    def test_a_malformed_port_is_refused(self):
        for port in ("abc", "0", "65536", "12 34", "-1"):
            with self.subTest(port=port):
                result = self.run_debug(port)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("GDB_PORT must be a TCP port number", result.stderr)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main()
