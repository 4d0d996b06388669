#!/usr/bin/env python3
"""Checks the QEMU board's image: the vector table at address 0 (initial stack pointer at the top of
RAM, every vector a Thumb address of its handler, the unused ones on the breakpoint handler, which
is "BKPT 255" then a return) and prints the image's flash and RAM use.

    check_image.py ELF
"""
import os
import subprocess
import struct
import sys
import tempfile

RAM_TOP = 0x20000000 + 16 * 1024
VECTORS = 16 + 32
HANDLERS = {1: "__thumb_startup", 2: "Cpu_INT_NMIInterrupt", 11: "vPortSVCHandler", 14: "vPortPendSVHandler",
            15: "RTOSTICKLDD1_Interrupt", 16 + 2: "AS1_Interrupt"}
UNUSED = "Cpu_Interrupt"
BKPT_255, BX_LR = 0xBEFF, 0x4770


def tool(name, *args):
    return subprocess.run([f"arm-none-eabi-{name}", *args], check=True, capture_output=True, text=True).stdout


def main(elf):
    if not os.path.exists(elf):
        print(f"missing {elf}: build the qemu board first (make check)")
        return 1
    symbols = {}
    for line in tool("nm", elf).splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)
    with tempfile.NamedTemporaryFile() as image:
        tool("objcopy", "-O", "binary", elf, image.name)
        data = image.read()
    words = struct.unpack_from(f"<{VECTORS}I", data, 0)
    problems = []
    if words[0] != RAM_TOP:
        problems.append(f"initial stack pointer 0x{words[0]:08X}, not the top of RAM 0x{RAM_TOP:08X}")
    for number in range(1, VECTORS):
        name = HANDLERS.get(number, UNUSED)
        if name not in symbols:
            problems.append(f"vector {number}: no symbol {name}")
            continue
        want = symbols[name] | 1
        if words[number] != want:
            problems.append(f"vector {number}: 0x{words[number]:08X}, not {name} (0x{want:08X})")
    if UNUSED in symbols:
        code = struct.unpack_from("<2H", data, symbols[UNUSED] & ~1)
        if code != (BKPT_255, BX_LR):
            problems.append(f"{UNUSED} is {code[0]:04X} {code[1]:04X}, not BKPT 255 then BX LR")
    size = tool("size", "-A", elf)
    sections = {p[0]: int(p[1]) for p in (l.split() for l in size.splitlines()) if len(p) >= 3 and p[1].isdigit()}
    flash = sum(sections.get(s, 0) for s in (".vectors", ".text", ".ARM.exidx", ".data"))
    ram = sum(sections.get(s, 0) for s in (".data", ".bss"))
    print(f"{elf}: flash {flash} bytes, RAM {ram} bytes (.data + .bss) and a "
          f"{sections.get('.stack', 0)}-byte main stack")
    for p in problems:
        print("problem:", p)
    print(f"{VECTORS} vectors checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
