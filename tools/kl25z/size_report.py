#!/usr/bin/env python3
"""Size report of the kl25z image: flash in total and by part, RAM by section, against the limits
(flash under 24 KB; RAM outside the 8192-byte RTOS heap and the main stack under 1 KB) and the
image's size target (at most 10,500 bytes of corvane-kl25z.bin).

    size_report.py [--check] [--board kl25z|qemu] BUILD_DIR

Prints the figures; with --check, exits with 1 when a limit is missed (the size target is a figure
to print, not a check). --board qemu reports the qemu image's figures the same way, without the
kl25z's limits (the qemu build prints it)."""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "armv6m"))

from arm_image import open_build  # noqa: E402

FLASH_END = {"kl25z": 0x20000, "qemu": 0x40000}
RAM_SIZE = 16384
FLASH_TARGET = 24 * 1024
IMAGE_TARGET = 10500  # bytes of the .bin, from address 0
RAM_OUTSIDE_TARGET = 1024
HEAP_SYMBOL = "ucHeap"  # the kernel's heap_2 array (in an anonymous namespace)
HEAP_SIZE = 8192


def measure(elf, board="kl25z"):
    flash = {}
    for s in elf.sections:
        if s.loaded and s.addr < FLASH_END[board] and s.size:
            flash[s.name] = (s.addr, s.size)
    data = elf.section(".data")
    data_load = elf.symbol("__data_load__").value
    image_end = max([a + n for a, n in flash.values()] + [data_load + data.size])
    heaps = [s for s in elf.symbols if HEAP_SYMBOL in s.name and s.section == ".bss"]
    if len(heaps) != 1:
        sys.exit(f"the RTOS heap ({HEAP_SYMBOL}) is not found once in .bss: {[s.name for s in heaps]}")
    ram = {name: elf.section(name).size for name in (".data", ".bss", ".stack")}
    return {
        "flash_parts": flash,
        "data_image": data.size,
        "flash_bytes": sum(n for _, n in flash.values()) + data.size,
        "image_end": image_end,
        "ram": ram,
        "heap": heaps[0].size,
        "outside": ram[".data"] + ram[".bss"] - heaps[0].size,
    }


def report(m, board="kl25z"):
    limits = board == "kl25z"
    lines = [f"{board} image size"]
    over = m["image_end"] - IMAGE_TARGET
    if limits:
        lines.append(f"  image: {m['image_end']} bytes (target at most {IMAGE_TARGET}: "
                     + (f"{over} over)" if over > 0 else f"{-over} to spare)"))
    parts = ", ".join(f"{name} {n}" for name, (_, n) in sorted(m["flash_parts"].items(), key=lambda p: p[1][0]))
    limit = f"limit under {FLASH_TARGET}" if limits else f"of {FLASH_END[board]}"
    lines.append(f"  flash: {m['image_end']} bytes from address 0 ({limit}), "
                 f"{m['flash_bytes']} of them used: {parts}, .data image {m['data_image']}")
    ram = m["ram"]
    lines.append(f"  RAM:   .data {ram['.data']}, .bss {ram['.bss']} (RTOS heap {m['heap']}), "
                 f"main stack {ram['.stack']}: {sum(ram.values())} of {RAM_SIZE} bytes")
    lines.append(f"  RAM outside the RTOS heap and the main stack: {m['outside']} bytes"
                 + (f" (limit under {RAM_OUTSIDE_TARGET})" if limits else ""))
    return "\n".join(lines)


def failures(m):
    found = []
    if m["image_end"] >= FLASH_TARGET:
        found.append(f"flash {m['image_end']} bytes, not under {FLASH_TARGET}")
    if m["outside"] >= RAM_OUTSIDE_TARGET:
        found.append(f"RAM outside the heap and the main stack {m['outside']} bytes, not under {RAM_OUTSIDE_TARGET}")
    if m["heap"] != HEAP_SIZE:
        found.append(f"RTOS heap {m['heap']} bytes, expected {HEAP_SIZE}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="exit with 1 when a target is missed")
    parser.add_argument("--board", choices=sorted(FLASH_END), default="kl25z")
    parser.add_argument("build_dir")
    args = parser.parse_args()
    m = measure(open_build(args.build_dir, args.board), args.board)
    print(report(m, args.board))
    if args.check:
        found = failures(m)
        for f in found:
            print(f"FAILED: {f}")
        sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
