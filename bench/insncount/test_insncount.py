"""The benchmark's trace analysis on a hand-made image and trace: the Thumb decoding it relies on,
where a handler starts and ends (calls, a tail call through a register, the return to the task),
the masked window, the stores it counts and the cycle estimate."""
import array
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import insncount as ic  # noqa: E402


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
    img = ic.Image.__new__(ic.Image)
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
        a = ic.Analysis(image(CODE, FUNCTIONS, VECTORS), sync_pc=THREAD, wake_words=[0x20000000])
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
        a = self.analyse([THREAD, UART, UART + 2, CALLEE, ic.MARK_STORE, ic.UART0_TXD,
                          ic.MARK_STORE, 0x20000000, CALLEE + 2, THREAD + 2])
        [frame] = a.frames
        self.assertEqual((frame.vector, frame.insns, frame.tx, frame.wakes), (18, 4, 1, 1))
        self.assertEqual(frame.end, 5)
        self.assertEqual(a.tx, [4], "the store's place in instructions")

    def test_tail_chained_handlers_are_two(self):
        a = self.analyse([THREAD, UART, UART + 2, CALLEE, CALLEE + 2,
                          TICK, TICK + 2, TICK + 4, CALLEE, CALLEE + 2, TICK + 8, TICK + 10, THREAD + 2])
        self.assertEqual([(f.vector, f.insns, f.preempted) for f in a.frames], [(18, 4, "task"), (15, 7, "task")])


if __name__ == "__main__":
    unittest.main()
