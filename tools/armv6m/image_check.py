#!/usr/bin/env python3
"""Checks an ARM board's image (kl25z or qemu): the entry point, the vector table at address 0 (the
initial stack pointer at the top of RAM, a Thumb reset vector, every vector's handler, the unused
ones on the breakpoint handler, whose code is "BKPT 255" then a return, the NMI handler calling its
event), the peripheral base addresses the drivers use, and on the kl25z board the flash
configuration field at 0x400 and the .bin, .srec and .hex files against the ELF image. Prints the
image's flash and RAM use.

    image_check.py BOARD BUILD_DIR      exits with 1 on the first failed check"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean

from arm_image import IMAGES, open_build  # noqa: E402

VECTORS = 16 + 32
UNUSED_HANDLER = "Cpu_Interrupt"
NMI_HANDLER = "Cpu_INT_NMIInterrupt"
NMI_EVENT = "_Z12Cpu_OnNMIINTv"
BKPT_255 = 0xBEFF
BX_LR = 0x4770

# The handlers of the shared vector table (boards/armv6m/Vectors.cpp) by exception number; UART0's
# is 16 plus the board's interrupt number.
CORE_HANDLERS = {1: "__thumb_startup", 2: NMI_HANDLER, 11: "vPortSVCHandler", 14: "vPortPendSVHandler",
                 15: "RTOSTICKLDD1_Interrupt"}
CORE_PERIPHERALS = {("armv6m", "SCB"): 0xE000ED00, ("armv6m", "SYST"): 0xE000E010, ("armv6m", "NVIC"): 0xE000E100}


class Board:
    def __init__(self, stack_top, uart0_irq, peripherals, flash_config=None, flash_end=None, files=()):
        self.stack_top, self.uart0_irq = stack_top, uart0_irq
        self.peripherals = {**peripherals, **CORE_PERIPHERALS}  # the register pointers and their addresses
        self.flash_config = flash_config  # (address, the 16 bytes) or None
        self.flash_end = flash_end        # end of the flash for the image files, None: no files
        self.files = files                # the files the build writes beside the ELF image

    def handlers(self):
        return {**CORE_HANDLERS, 16 + self.uart0_irq: "AS1_Interrupt"}


BOARDS = {
    "kl25z": Board(
        stack_top=0x20003000, uart0_irq=12,
        # The addresses as the KL25 Sub-Family Reference Manual gives them.
        peripherals={("kl25z", n): a for n, a in [
            ("SIM", 0x40047000), ("MCG", 0x40064000), ("OSC0", 0x40065000), ("PORTA", 0x40049000),
            ("PORTB", 0x4004A000), ("PORTC", 0x4004B000), ("PORTD", 0x4004C000), ("UART0", 0x4006A000),
            ("TPM0", 0x40038000), ("TPM2", 0x4003A000), ("RCM", 0x4007F000), ("PMC", 0x4007D000),
            ("SMC", 0x4007E000)]},
        # Backdoor key, FPROT0-3, FSEC (unsecured, mass erase allowed), FOPT, FEPROT, FDPROT: a wrong
        # FSEC can lock the chip for good.
        flash_config=(0x400, bytes([0xFF] * 8 + [0xFF] * 4 + [0xFE, 0xFF, 0xFF, 0xFF])),
        flash_end=0x20000, files=(".bin", ".srec", ".hex", ".map")),
    "qemu": Board(stack_top=0x20004000, uart0_irq=2, peripherals={("nrf51", "UART0"): 0x40002000}),
}


class CheckFailed(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise CheckFailed(text)


def halfwords(elf, symbol):
    code = elf.read(symbol.address, symbol.size)
    return [int.from_bytes(code[i:i + 2], "little") for i in range(0, len(code) - 1, 2)]


def call_targets(elf, symbol):
    """Targets of the BL (and tail-call B) instructions in a Thumb function."""
    h = halfwords(elf, symbol)
    targets = []
    i = 0
    while i < len(h):
        pc = symbol.address + 2 * i + 4
        if (h[i] & 0xF800) == 0xF000 and i + 1 < len(h) and (h[i + 1] & 0xD000) == 0xD000:
            s = (h[i] >> 10) & 1
            i1 = 1 - (((h[i + 1] >> 13) & 1) ^ s)
            i2 = 1 - (((h[i + 1] >> 11) & 1) ^ s)
            offset = (s << 24) | (i1 << 23) | (i2 << 22) | ((h[i] & 0x3FF) << 12) | ((h[i + 1] & 0x7FF) << 1)
            targets.append(pc + offset - (1 << 25 if s else 0))
            i += 2
            continue
        if (h[i] & 0xF800) == 0xE000:
            offset = (h[i] & 0x7FF) << 1
            targets.append(pc + offset - (1 << 12 if offset & 0x800 else 0))
        i += 1
    return targets


def check_vectors(elf, board):
    lines = []
    reset = elf.symbol(CORE_HANDLERS[1])
    expect(reset is not None and elf.entry == reset.value, f"entry point 0x{elf.entry:X} is not {CORE_HANDLERS[1]}")
    vectors = elf.section(".vectors")
    expect(vectors is not None and vectors.addr == 0 and vectors.size == VECTORS * 4,
           f"the vector table is not {VECTORS} words at address 0")
    words = [elf.word(4 * i) for i in range(VECTORS)]
    expect(words[0] == board.stack_top,
           f"initial stack pointer 0x{words[0]:08X}, expected the top of RAM 0x{board.stack_top:08X}")
    expect(words[1] & 1, f"reset vector 0x{words[1]:08X} without the Thumb bit")
    lines.append(f"initial SP 0x{words[0]:08X}; reset vector 0x{words[1]:08X} (Thumb)")

    by_address = {s.value: s.name for s in elf.functions()}
    handlers = board.handlers()
    for i in range(1, VECTORS):
        name = handlers.get(i, UNUSED_HANDLER)
        symbol = elf.symbol(name)
        expect(symbol is not None, f"no handler {name} in the image")
        expect(words[i] == symbol.value, f"vector {i} is 0x{words[i]:08X} ({by_address.get(words[i], '?')}), "
               f"expected {name} 0x{symbol.value:08X}")
    named = ", ".join(f"{i} {n}" for i, n in sorted(handlers.items()))
    lines.append(f"vectors: {named}; the other {VECTORS - 1 - len(handlers)} {UNUSED_HANDLER}")

    code = halfwords(elf, elf.symbol(UNUSED_HANDLER))
    expect(code[:2] == [BKPT_255, BX_LR],
           f"{UNUSED_HANDLER} is not BKPT 255 then return: " + " ".join(f"{h:04X}" for h in code[:4]))
    lines.append(f"{UNUSED_HANDLER}: BKPT 255, bx lr")
    event = elf.symbol(NMI_EVENT)
    expect(event is not None and event.address in call_targets(elf, elf.symbol(NMI_HANDLER)),
           f"{NMI_HANDLER} does not call Cpu_OnNMIINT")
    lines.append(f"{NMI_HANDLER}: calls Cpu_OnNMIINT")
    return lines


def check_flash_config(elf, board):
    if board.flash_config is None:
        return []
    address, wanted = board.flash_config
    config = elf.section(".cfmconfig")
    expect(config is not None and config.addr == address and config.size == len(wanted),
           f"the flash configuration field is not {len(wanted)} bytes at 0x{address:X}")
    field = elf.read(address, len(wanted))
    expect(field == wanted, "flash configuration field " + field.hex(" ").upper()
           + ", expected " + wanted.hex(" ").upper())
    return [f"flash configuration at 0x{address:X}: " + field.hex(" ").upper() + " (FSEC 0xFE: unsecured)"]


def check_peripherals(elf, board):
    checked = []
    for (space, name), address in board.peripherals.items():
        pointer = elf.symbol(f"_ZN{len(space)}{space}{len(name)}{name}E")
        if pointer is None:
            continue  # a peripheral this image does not use
        value = elf.word(pointer.value)
        expect(value == address, f"{space}::{name} points at 0x{value:08X}, the peripheral is at 0x{address:08X}")
        checked.append(f"{space}::{name}")
    expect(checked, "no peripheral base address found in the image")
    return [f"peripheral base addresses as in the reference manuals: {', '.join(checked)}"]


def flash_pieces(elf, flash_end):
    """(address, bytes) of what a programmer writes: the loaded sections in flash, and .data's image."""
    pieces = [(s.addr, s.data) for s in elf.sections if s.loaded and s.addr < flash_end and s.size]
    pieces.append((elf.symbol("__data_load__").value, elf.section(".data").data))
    return pieces


def srec_bytes(path):
    memory = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line[:2] in ("S1", "S2", "S3"):
                width = {"S1": 2, "S2": 3, "S3": 4}[line[:2]]
                record = bytes.fromhex(line[2:])
                expect((sum(record) & 0xFF) == 0xFF, f"{path}: bad checksum in {line}")
                address = int.from_bytes(record[1:1 + width], "big")
                for k, b in enumerate(record[1 + width:-1]):
                    memory[address + k] = b
    return memory


def ihex_bytes(path):
    memory, base = {}, 0
    with open(path) as f:
        for line in f:
            record = bytes.fromhex(line.strip()[1:])
            expect((sum(record) & 0xFF) == 0, f"{path}: bad checksum in {line.strip()}")
            count, address, kind, payload = record[0], int.from_bytes(record[1:3], "big"), record[3], record[4:-1]
            expect(len(payload) == count, f"{path}: bad length in {line.strip()}")
            if kind == 0:
                for k, b in enumerate(payload):
                    memory[base + address + k] = b
            elif kind == 2:
                base = int.from_bytes(payload, "big") << 4
            elif kind == 4:
                base = int.from_bytes(payload, "big") << 16
    return memory


def check_files(elf, board, base):
    """The .bin, .srec and .hex files hold the image's bytes; gaps in the .bin are erased flash."""
    if not board.files:
        return []
    for suffix in board.files:
        expect(os.path.isfile(base + suffix), f"{base + suffix} is missing")
    pieces = flash_pieces(elf, board.flash_end)
    end = max(a + len(b) for a, b in pieces)
    image = bytearray(b"\xFF" * end)
    used = []
    for address, content in pieces:
        image[address:address + len(content)] = content
        used += range(address, address + len(content))
    with open(base + ".bin", "rb") as f:
        binary = f.read()
    expect(len(binary) == len(image), f"{base}.bin has {len(binary)} bytes, the image {len(image)}")
    for path, memory in ((base + ".bin", dict(enumerate(binary))), (base + ".srec", srec_bytes(base + ".srec")),
                         (base + ".hex", ihex_bytes(base + ".hex"))):
        for address in used:
            expect(memory.get(address) == image[address], f"{path}: byte at 0x{address:05X} differs from the ELF image")
        expect(set(memory) <= set(range(len(image))), f"{path}: bytes beyond the image")
    return [f".bin, .srec and .hex: the same {len(used)} bytes as the ELF image ({len(image)} from address 0)"]


def memory_use(elf):
    flash = sum(s.size for s in elf.sections if s.loaded and s.addr < 0x10000000)
    data, bss, stack = (elf.section(n).size if elf.section(n) else 0 for n in (".data", ".bss", ".stack"))
    return f"flash {flash + data} bytes; RAM {data + bss} bytes (.data + .bss) and a {stack}-byte main stack"


def check(board_name, build_dir):
    board = BOARDS[board_name]
    elf = open_build(build_dir, board_name)
    lines = check_vectors(elf, board)
    lines += check_flash_config(elf, board)
    lines += check_peripherals(elf, board)
    lines += check_files(elf, board, os.path.join(build_dir, IMAGES[board_name]))
    lines.append(memory_use(elf))
    return lines


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in BOARDS:
        sys.exit(__doc__)
    board, build_dir = sys.argv[1:]
    print(f"{board} image check of {build_dir}")
    try:
        for line in check(board, build_dir):
            print("  " + line)
    except CheckFailed as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
    print("OK")


if __name__ == "__main__":
    main()
