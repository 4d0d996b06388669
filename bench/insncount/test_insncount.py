"""The benchmark's trace analysis on a hand-made image and trace: the Thumb decoding it relies on,
where a handler starts and ends (calls, a tail call through a register, the return to the task, an
entry whose first instruction the trace lacks), the masked window, the stores it counts, the cycle
estimate, the per-byte receive cost and the side-by-side table."""
import array
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analysis  # noqa: E402
import compare  # noqa: E402
import elfimage  # noqa: E402
import report  # noqa: E402
import thumb as ic  # noqa: E402


class Decoding(unittest.TestCase):
    def test_the_instructions_the_analysis_tells_apart(self):
        cases = [  # (halfwords, size, kind, cycles)
            ((0xF000, 0xF87E), 4, ic.BL, 3),
            ((0x4770, 0), 2, ic.BX, 2),        # bx lr
            ((0x4798, 0), 2, ic.BLX, 2),       # blx r3
            ((0xBD10, 0), 2, ic.POP_PC, 4),    # pop {r4, pc}
            ((0xBC06, 0), 2, ic.NORMAL, 3),    # pop {r1, r2}
            ((0xB5F0, 0), 2, ic.NORMAL, 6),    # push {r4-r7, lr}
            ((0xB672, 0), 2, ic.CPSID, 1),
            ((0xB662, 0), 2, ic.CPSIE, 1),
            ((0xF3EF, 0x8310), 4, ic.MRS_PRIMASK, 3),
            ((0xF383, 0x8810), 4, ic.MSR_PRIMASK, 3),
            ((0xF3EF, 0x8009), 4, ic.NORMAL, 3),  # mrs r0, psp
            ((0x6818, 0), 2, ic.NORMAL, 2),       # ldr r0, [r3]
            ((0xD1FC, 0), 2, ic.BCOND, 1),        # bne back
            ((0xE7FD, 0), 2, ic.B, 2),
        ]
        for (hw1, hw2), size, kind, cycles in cases:
            with self.subTest(hex(hw1)):
                got = ic.decode(hw1, hw2)
                self.assertEqual(got[:3], (size, kind, cycles))
        self.assertEqual(ic.decode(0xD1FC, 0)[3], -8 + 4, "bne's target relative to its address")


def image(code, functions, vectors):
    """An Image over code {address: halfword} with the given functions and vector entries."""
    img = elfimage.Image.__new__(elfimage.Image)
    memory = bytearray(0x1000)
    for addr, hw in code.items():
        memory[addr:addr + 2] = hw.to_bytes(2, "little")
    img.path = "hand-made"
    img.segments = [(0, bytes(memory))]
    img.func_addrs = sorted(functions)
    img.func_names = [functions[a] for a in img.func_addrs]
    img.func_starts = set(functions)
    img.vectors = vectors
    img.objects = {}
    return img


THREAD, TICK, CALLEE, UART = 0x100, 0x200, 0x300, 0x400
CODE = {
    THREAD: 0x2000, THREAD + 2: 0xE7FD,            # movs r0, #0; b THREAD
    TICK: 0xB510, TICK + 2: 0xB672,                # push {r4, lr}; cpsid i
    TICK + 4: 0xF000, TICK + 6: 0xF87C,            # bl CALLEE
    TICK + 8: 0xB662, TICK + 10: 0xBD10,           # cpsie i; pop {r4, pc}
    CALLEE: 0x2101, CALLEE + 2: 0x4770,            # movs r1, #1; bx lr
    UART: 0x2300, UART + 2: 0x4718,                # movs r3, #..; bx r3: a jump to CALLEE
}
FUNCTIONS = {THREAD: "task", TICK: "tick", CALLEE: "callee", UART: "uart"}
VECTORS = {TICK: 15, UART: 18}


class Paths(unittest.TestCase):
    def analyse(self, trace):
        a = analysis.Analysis(image(CODE, FUNCTIONS, VECTORS), sync_pc=THREAD, wake_words=[0x20000000])
        a.run(array.array("I", trace))
        return a

    def test_a_handler_with_a_call_ends_at_its_own_return(self):
        a = self.analyse([THREAD, THREAD + 2, THREAD,
                          TICK, TICK + 2, TICK + 4, CALLEE, CALLEE + 2, TICK + 8, TICK + 10,
                          THREAD + 2, THREAD])
        [frame] = a.frames
        self.assertEqual((frame.vector, frame.insns, frame.preempted), (15, 7, "task"))
        self.assertEqual(frame.cycles, 15 + 3 + 1 + 3 + 1 + 2 + 1 + 4 + 15)
        self.assertEqual(a.insns, 12)
        [window] = a.windows
        self.assertEqual(window.insns, 5, "cpsid to cpsie, both counted")
        self.assertEqual(window.outer, "tick")
        self.assertIs(window.frame, frame)
        self.assertEqual(a.syncs, [0, 2, 11])

    def test_a_jump_through_a_register_to_a_function_is_a_tail_call(self):
        a = self.analyse([THREAD, UART, UART + 2, CALLEE, analysis.MARK_STORE, analysis.UART0_TXD,
                          analysis.MARK_STORE, 0x20000000, CALLEE + 2, THREAD + 2])
        [frame] = a.frames
        self.assertEqual((frame.vector, frame.insns, frame.tx, frame.wakes), (18, 4, 1, 1))
        self.assertEqual(frame.end, 5)
        self.assertEqual(a.tx, [4], "the store's place in instructions")

    def test_the_trace_cycles_count_every_instruction_entry_and_return(self):
        a = self.analyse([THREAD, THREAD + 2, THREAD,
                          TICK, TICK + 2, TICK + 4, CALLEE, CALLEE + 2, TICK + 8, TICK + 10,
                          THREAD + 2, THREAD])
        [frame] = a.frames
        thread = 1 + 2 + 1 + 2 + 1  # movs, b, movs, b, movs
        self.assertEqual(a.cycles, thread + frame.cycles)
        self.assertEqual(frame.start_cycles, 1 + 2 + 1, "the cycles before the entry's latency")

    def test_an_entry_without_its_first_instruction_is_known_by_the_break(self):
        """QEMU's plugin drops a handler's first instruction when the interrupt is taken right
        after a peripheral read: the stream breaks off after a load, inside the handler."""
        lost = self.analyse([THREAD, analysis.MARK_LOAD, analysis.UART0_RXD,
                             UART + 2, CALLEE, CALLEE + 2, THREAD + 2])
        whole = self.analyse([THREAD, analysis.MARK_LOAD, analysis.UART0_RXD,
                              UART, UART + 2, CALLEE, CALLEE + 2, THREAD + 2])
        self.assertEqual([(f.vector, f.insns, f.cycles) for f in lost.frames],
                         [(f.vector, f.insns, f.cycles) for f in whole.frames])
        self.assertEqual((lost.insns, lost.cycles, lost.missed_entries), (whole.insns, whole.cycles, 1))
        self.assertEqual(whole.missed_entries, 0)

    def test_a_branch_to_a_handler_instruction_is_no_entry(self):
        code = dict(CODE)
        code[THREAD + 2] = 0xE000 | ((UART + 2 - (THREAD + 2 + 4)) // 2 & 0x7FF)  # b UART + 2
        a = analysis.Analysis(image(code, FUNCTIONS, VECTORS), sync_pc=THREAD, wake_words=[])
        a.run(array.array("I", [THREAD, THREAD + 2, UART + 2]))
        self.assertEqual(a.frames, [])

    def test_a_handler_the_idle_task_waits_in_is_marked(self):
        a = self.analyse([THREAD + 2, TICK, TICK + 2, TICK + 4, THREAD, CALLEE, CALLEE + 2, TICK + 8, TICK + 10,
                          THREAD + 2])
        [frame] = a.frames
        self.assertTrue(frame.idle)

    def test_tail_chained_handlers_are_two(self):
        a = self.analyse([THREAD, UART, UART + 2, CALLEE, CALLEE + 2,
                          TICK, TICK + 2, TICK + 4, CALLEE, CALLEE + 2, TICK + 8, TICK + 10, THREAD + 2])
        self.assertEqual([(f.vector, f.insns, f.preempted) for f in a.frames], [(18, 4, "task"), (15, 7, "task")])


class Figures(unittest.TestCase):
    class F:  # a receive interrupt's frame, as the report reads it
        def __init__(self, rx, insns, cycles):
            self.rx, self.insns, self.cycles = rx, insns, cycles

    def test_the_per_byte_receive_cost_is_the_fit_at_one_byte(self):
        # 40 fixed + 12 per byte (cycles: 100 + 20 per byte), taken 3 and 5 bytes at a time.
        frames = [self.F(n, 40 + 12 * n, 100 + 20 * n) for n in (3, 5, 5, 3, 4)]
        insns, cycles, n = report.per_byte(frames)
        self.assertAlmostEqual(insns, 52.0)
        self.assertAlmostEqual(cycles, 120.0)
        self.assertEqual(n, 5)
        self.assertIsNone(report.per_byte([self.F(4, 88, 180)] * 3), "one byte count gives no line")
        self.assertEqual(report.per_byte([self.F(1, 50, 110), self.F(1, 52, 114)])[:2], (51, 112),
                         "with one-byte interrupts only, their mean")

    def test_the_table_gives_the_ratio_in_cycles(self):
        ours = {"label": "ours.elf", "one output character": {"insns": 50.0, "cycles": 90.0},
                "longest masked window": {"insns": 100}}
        peer = {"label": "peer.elf", "one output character": {"insns": 58.2, "cycles": 93.4},
                "longest masked window": {"insns": 200}}
        text = compare.table(ours, peer)
        [char] = [l for l in text.splitlines() if "one output character" in l]
        self.assertTrue(char.rstrip().endswith(f"{90.0 / 93.4:5.2f}"), char)
        [window] = [l for l in text.splitlines() if "masked" in l]
        self.assertIn("0.50 (insns)", window)


if __name__ == "__main__":
    unittest.main()
