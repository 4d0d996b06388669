#!/usr/bin/env python3
"""Checks the kl25z image: the initial stack pointer and the Thumb reset vector, every vector's
handler, the BKPT handler's code, the flash configuration field at 0x400, the peripheral base
addresses the drivers use, and that the .bin, .srec and .hex files hold the same bytes as the ELF
image.

    image_check.py BUILD_DIR        exits with 1 on the first failed check"""

import os
import struct
import sys

sys.dont_write_bytecode = True  # keep the source tree clean

from kl25z_image import IMAGE_NAME, SHT_NOBITS, open_build

STACK_TOP = 0x20003000
VECTORS = 48
UART0_IRQ = 12
HANDLERS = {
    1: "__thumb_startup",
    2: "Cpu_INT_NMIInterrupt",
    11: "vPortSVCHandler",
    14: "vPortPendSVHandler",
    15: "RTOSTICKLDD1_Interrupt",
    16 + UART0_IRQ: "AS1_Interrupt",
}
UNUSED_HANDLER = "Cpu_Interrupt"
NMI_EVENT = "_Z12Cpu_OnNMIINTv"
FLASH_CONFIG_ADDRESS = 0x400
# Backdoor key, FPROT0-3, FSEC (unsecured, mass erase allowed), FOPT, FEPROT, FDPROT.
FLASH_CONFIG = bytes([0xFF] * 8 + [0xFF] * 4 + [0xFE, 0xFF, 0xFF, 0xFF])
# The register pointers of KL25Z_Regs.cpp and CoreRegs.cpp, and the reference manuals' addresses.
BASE_ADDRESSES = {
    ("kl25z", "SIM"): 0x40047000, ("kl25z", "MCG"): 0x40064000, ("kl25z", "OSC0"): 0x40065000,
    ("kl25z", "PORTA"): 0x40049000, ("kl25z", "PORTB"): 0x4004A000, ("kl25z", "PORTC"): 0x4004B000,
    ("kl25z", "PORTD"): 0x4004C000, ("kl25z", "UART0"): 0x4006A000, ("kl25z", "TPM0"): 0x40038000,
    ("kl25z", "TPM2"): 0x4003A000, ("kl25z", "RCM"): 0x4007F000, ("kl25z", "PMC"): 0x4007D000,
    ("kl25z", "SMC"): 0x4007E000, ("armv6m", "SCB"): 0xE000ED00, ("armv6m", "SYST"): 0xE000E010,
    ("armv6m", "NVIC"): 0xE000E100,
}
BKPT_255 = 0xBEFF
BX_LR = 0x4770
FLASH_END = 0x20000


class CheckFailed(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise CheckFailed(text)


def halfwords(elf, symbol):
    code = elf.read(symbol.address, symbol.size)
    return [struct.unpack_from("<H", code, i)[0] for i in range(0, len(code) - 1, 2)]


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


def flash_image(elf):
    """The bytes a programmer writes, from address 0 to the last one; gaps 0xFF as erased flash."""
    pieces = [(s.addr, elf.data[s.offset:s.offset + s.size]) for s in elf.sections
              if s.allocated and s.kind != SHT_NOBITS and s.addr < FLASH_END and s.size]
    data = elf.section(".data")
    pieces.append((elf.symbol("__data_load__").value, elf.data[data.offset:data.offset + data.size]))
    end = max(a + len(b) for a, b in pieces)
    image = bytearray(b"\xFF" * end)
    for address, content in pieces:
        image[address:address + len(content)] = content
    return image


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


def same_bytes(memory, image, used, path):
    for address in used:
        expect(memory.get(address) == image[address], f"{path}: byte at 0x{address:05X} differs from the ELF image")
    expect(set(memory) <= set(range(len(image))), f"{path}: bytes beyond the image")


def check(build_dir):
    elf = open_build(build_dir)
    lines = []
    by_address = {s.value: s.name for s in elf.functions()}

    reset = elf.symbol("__thumb_startup")
    expect(elf.entry == reset.value, f"entry point 0x{elf.entry:X} is not __thumb_startup")
    vectors = elf.section(".vectors")
    expect(vectors is not None and vectors.addr == 0 and vectors.size == VECTORS * 4,
           "the vector table is not 48 words at address 0")
    words = [elf.word(4 * i) for i in range(VECTORS)]
    expect(words[0] == STACK_TOP, f"initial stack pointer 0x{words[0]:08X}, expected 0x{STACK_TOP:08X}")
    expect(words[1] & 1, f"reset vector 0x{words[1]:08X} without the Thumb bit")
    lines.append(f"initial SP 0x{words[0]:08X}; reset vector 0x{words[1]:08X} (Thumb)")

    unused = elf.symbol(UNUSED_HANDLER)
    for i in range(1, VECTORS):
        name = HANDLERS.get(i, UNUSED_HANDLER)
        symbol = elf.symbol(name)
        expect(symbol is not None, f"no handler {name} in the image")
        expect(words[i] == symbol.value,
               f"vector {i} is 0x{words[i]:08X} ({by_address.get(words[i], '?')}), expected {name} 0x{symbol.value:08X}")
    named = ", ".join(f"{i} {n}" for i, n in sorted(HANDLERS.items()))
    lines.append(f"vectors: {named}; the other {VECTORS - 1 - len(HANDLERS)} {UNUSED_HANDLER}")

    code = halfwords(elf, unused)
    expect(code[:2] == [BKPT_255, BX_LR], f"{UNUSED_HANDLER} is not BKPT 255 then return: "
           + " ".join(f"{h:04X}" for h in code[:4]))
    lines.append(f"{UNUSED_HANDLER}: BKPT 255, bx lr")
    nmi_event = elf.symbol(NMI_EVENT)
    nmi = elf.symbol(HANDLERS[2])
    expect(nmi_event is not None and nmi_event.address in call_targets(elf, nmi),
           f"{HANDLERS[2]} does not call Cpu_OnNMIINT")
    lines.append(f"{HANDLERS[2]}: calls Cpu_OnNMIINT")

    config = elf.section(".cfmconfig")
    expect(config is not None and config.addr == FLASH_CONFIG_ADDRESS and config.size == 16,
           "the flash configuration field is not 16 bytes at 0x400")
    field = elf.read(FLASH_CONFIG_ADDRESS, 16)
    expect(field == FLASH_CONFIG, "flash configuration field " + field.hex(" ").upper()
           + ", expected " + FLASH_CONFIG.hex(" ").upper())
    lines.append("flash configuration at 0x400: " + field.hex(" ").upper() + " (FSEC 0xFE: unsecured)")

    checked = []
    for (space, name), address in BASE_ADDRESSES.items():
        pointer = elf.symbol(f"_ZN{len(space)}{space}{len(name)}{name}E")
        if pointer is None:
            continue  # a peripheral this image does not use
        value = elf.word(pointer.value)
        expect(value == address, f"{space}::{name} points at 0x{value:08X}, the peripheral is at 0x{address:08X}")
        checked.append(name)
    lines.append(f"peripheral base addresses as in the reference manuals: {', '.join(checked)}")

    image = flash_image(elf)
    used = [a for s in elf.sections if s.allocated and s.kind != SHT_NOBITS and s.addr < FLASH_END
            for a in range(s.addr, s.addr + s.size)]
    data_load = elf.symbol("__data_load__").value
    used += list(range(data_load, data_load + elf.section(".data").size))
    base = os.path.join(build_dir, IMAGE_NAME)
    for suffix in (".bin", ".srec", ".hex", ".map"):
        expect(os.path.isfile(base + suffix), f"{base + suffix} is missing")
    with open(base + ".bin", "rb") as f:
        binary = f.read()
    expect(len(binary) == len(image), f"{base}.bin has {len(binary)} bytes, the image {len(image)}")
    same_bytes(dict(enumerate(binary)), image, used, base + ".bin")
    same_bytes(srec_bytes(base + ".srec"), image, used, base + ".srec")
    same_bytes(ihex_bytes(base + ".hex"), image, used, base + ".hex")
    lines.append(f".bin, .srec and .hex: the same {len(used)} bytes as the ELF image ({len(image)} from address 0)")
    return lines


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    print(f"kl25z image check of {sys.argv[1]}")
    try:
        for line in check(sys.argv[1]):
            print("  " + line)
    except CheckFailed as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
    print("OK")


if __name__ == "__main__":
    main()
