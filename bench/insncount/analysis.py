"""The trace analysis: handler executions, masked windows, serial stores and idle passes found in a
trace of executed instructions (the insntrace plugin's format: one word per executed instruction's
address, and after a load or store in a watched range a marker word and the address)."""
from thumb import (B, BCOND, BL, BLX, BX, CPSID, CPSIE, EXCEPTION_ENTRY_CYCLES, EXCEPTION_RETURN_CYCLES,
                   MOV_PC, MRS_PRIMASK, MSR_PRIMASK, POP_PC, decode)

# nRF51 UART0 (QEMU's microbit): the registers the analysis recognises in the trace.
UART0_RXD = 0x40002518
UART0_TXD = 0x4000251C

MARK_LOAD = 0xFFFFFFF1
MARK_STORE = 0xFFFFFFF3

# SVCall and PendSV return into a task, maybe at its entry: a `bx` there is the exception return even
# when it lands on a function's first instruction.
SWITCH_VECTORS = (11, 14)



class Frame:
    """One execution of an exception handler, from its entry to its exception return."""

    def __init__(self, vector, start_insn, start_cycles, preempted):
        self.vector = vector
        self.start = start_insn
        self.start_cycles = start_cycles  # the trace's cycle count before the entry's latency
        self.preempted = preempted
        self.insns = 0
        self.cycles = EXCEPTION_ENTRY_CYCLES
        self.idle = False  # the idle task's wait ran inside it: a scheduler that idles in the handler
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
        self.tx_cycles = []  # cycle count after each instruction that wrote TXD
        self.cycles = 0  # cycles of the whole trace: instructions, taken branches, entries and returns
        self.missed_entries = 0  # handler entries whose first instructions the trace lacks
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
                    self.tx_cycles.append(self.cycles)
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
                    self.cycles += 1  # a taken conditional branch
                    if stack:
                        stack[-1].cycles += 1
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
                        self.cycles += EXCEPTION_RETURN_CYCLES
                        stack.pop()
                if stack and pkind in (BL, BLX):
                    stack[-1].calls.append(ppc + psize)
                direct = pkind in (B, BCOND) and poperand is not None and ppc + poperand == pc
                # The stream broke off after an instruction that does not branch: an exception was
                # taken there. QEMU's plugin does not report the first instruction of a handler
                # entered right after a peripheral access, so the entry is known by this break, not
                # by the vector's first instruction.
                broken = pc != ppc + psize and pkind not in (B, BCOND, BL, BLX, BX, POP_PC, MOV_PC)
            else:
                direct = broken = False
            entry = pc if pc in entries else None
            if broken and entry is None:
                start = image.function_start(pc)
                if start in entries:
                    entry = start
            if entry is not None and (broken or (not direct and prev is not None)):
                preempted = image.function(last_thread_pc) if not stack else stack[-1].vector
                frame = Frame(entries[entry], self.insns, self.cycles, preempted)
                self.cycles += EXCEPTION_ENTRY_CYCLES
                if frame.vector in (11, 14) and self.started_insn is None:
                    self.started_insn = self.insns
                self.frames.append(frame)
                stack.append(frame)
                if entry != pc:
                    self._missed(frame, entry, pc)
            if pc == self.sync_pc:
                self.syncs.append(self.insns)
                for frame in stack:
                    frame.idle = True

            # The instruction itself.
            if not stack:
                last_thread_pc = pc
            if self.pcs is not None:
                self.pcs.append(pc)
            self.insns += 1
            self.cycles += cycles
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

    def _missed(self, frame, entry, pc):
        """Counts the straight-line instructions from a handler's entry to `pc`, which the trace
        lacks, in the frame and in the trace's totals."""
        self.missed_entries += 1
        addr = entry
        while addr < pc:
            code = self.image.read(addr, 4) or self.image.read(addr, 2)
            hw1 = int.from_bytes(code[0:2], "little")
            hw2 = int.from_bytes(code[2:4], "little") if len(code) >= 4 else 0
            size, _, cycles, _ = decode(hw1, hw2)
            frame.insns += 1
            frame.cycles += cycles
            self.insns += 1
            self.cycles += cycles
            if self.pcs is not None:
                self.pcs.append(addr)
            addr += size

    def _close(self, window, pc):
        window.end_pc = pc
        self.windows.append(window)
        if window.frame is not None:
            window.frame.windows.append(window)

