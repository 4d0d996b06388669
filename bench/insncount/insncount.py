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
    insncount.py --plugin insntrace.so --json ours.json ...; compare.py ours.json peer.json

The modules: elfimage (the ELF), thumb (decoding and cycle timings), analysis (the trace),
qemu_driver (QEMU and the session), report (the figures), compare (the side-by-side table).
"""
import argparse
import json
import os
import tempfile

from analysis import Analysis
from elfimage import Image
from qemu_driver import drive
from report import report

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
                   help="also print the N functions that take most of one output character and of the last "
                        "`date` line")
    p.add_argument("--json", metavar="FILE", help="also write the figures to FILE, for compare.py")
    p.add_argument("--label", help="the image's name in the figures (default: the file's name)")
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
        args.wake_words = [image.object_address(n) for n in ("xDelayedTaskList1", "xDelayedTaskList2")
                           if image.object_address(n) is not None]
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
    figures = report(image, a, events, output, args)
    if args.json:
        figures["label"] = args.label or figures["image"]
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(figures, f, indent=1)


if __name__ == "__main__":
    main()
