"""Thumb (ARMv6-M) decoding: what the trace analysis needs of each instruction, and its cost in
Cortex-M0+ cycles.

The cycle estimate: the instruction timings of ARM's Cortex-M0+ Technical Reference Manual (zero wait
states, single-cycle multiplier), plus its 15-cycle exception entry latency for each handler entered
and 15 cycles for each exception return (unstacking), tail-chaining not modelled."""

EXCEPTION_ENTRY_CYCLES = 15
EXCEPTION_RETURN_CYCLES = 15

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
