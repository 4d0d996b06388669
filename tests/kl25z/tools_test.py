"""Tests of the kl25z image tools: the stack bound on small call graphs, the size targets, and the
image check on copies of the built image with one fault each (these need build/kl25z)."""

import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "kl25z"))

import image_check  # noqa: E402
import kl25z_image  # noqa: E402
import size_report  # noqa: E402
import stack_report  # noqa: E402
from stack_report import Function, GraphError, worst_depth  # noqa: E402

BUILD = os.environ.get("KL25Z_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build", "kl25z"))


def graph(frames, calls=(), indirect=()):
    """A call graph from {name: frame}, [(caller, callee)] and [(caller, site, [candidates])]."""
    g = {name: Function(name, frame, ".su") for name, frame in frames.items()}
    for caller, callee in calls:
        g[caller].calls.add(callee)
    for caller, site, candidates in indirect:
        g[caller].indirect.append((site, candidates))
    return g


class StackBound(unittest.TestCase):
    def test_the_deepest_branch_sums_its_frames(self):
        g = graph({"a": 8, "b": 16, "c": 40, "d": 8}, [("a", "b"), ("a", "d"), ("b", "c"), ("d", "b")])
        depth, path = worst_depth(g, "a")
        self.assertEqual(depth, 8 + 8 + 16 + 40)
        self.assertEqual([n for n, _ in path], ["a", "d", "b", "c"])

    def test_a_pointer_call_reaches_its_deepest_candidate(self):
        g = graph({"a": 8, "small": 4, "big": 64}, indirect=[("a", "f.cpp:1:2", ["small", "big"])])
        self.assertEqual(worst_depth(g, "a")[0], 72)

    def test_a_pointer_candidate_already_on_the_path_is_skipped_and_noted(self):
        g = graph({"dispatch": 16, "parse": 24, "leaf": 8}, [("parse", "dispatch")],
                  [("dispatch", "f.cpp:3:4", ["parse", "leaf"])])
        notes = set()
        self.assertEqual(worst_depth(g, "parse", notes)[0], 24 + 16 + 8)
        self.assertEqual(notes, {("f.cpp:3:4", "parse")})

    def test_recursion_and_unresolved_pointer_calls_are_errors(self):
        cases = [
            graph({"a": 8, "b": 8}, [("a", "b"), ("b", "a")]),
            graph({"a": 8}, indirect=[("a", "f.cpp:5:6", [])]),
            graph({"a": 8}, [("a", "missing")]),
        ]
        for g in cases:
            with self.assertRaises(GraphError):
                worst_depth(g, "a")

    def test_arguments_and_parameter_types_are_read_as_the_compiler_writes_them(self):
        for text, count in [("()", 0), ("(x)", 1), ("(a, f(b, c))", 2), ("(t[i], (u, v), w)\n", 3),
                            ("(\n  a,\n  b) != 0", 2)]:
            self.assertEqual(stack_report.argument_count(text), count, text)
        self.assertEqual(stack_report.normal_types("void (*FSSH1_StdIO_OutErr_FctType) (byte), word"),
                         ("void(*)(byte)", "word"))
        self.assertEqual(stack_report.pointer_types("LDD_TError (*<T320>) (LDD_TDeviceData *, word)"),
                         ("LDD_TDeviceData*", "word"))
        self.assertEqual(stack_report.pointer_types("unsigned char _1"), None)


class SizeTargets(unittest.TestCase):
    def test_each_target_is_missed_at_its_limit_and_met_below(self):
        base = {"image_end": 12000, "outside": 300, "heap": 8192}
        for change, failed in [({}, 0), ({"image_end": 24575}, 0), ({"image_end": 24576}, 1),
                               ({"outside": 1023}, 0), ({"outside": 1024}, 1), ({"heap": 4096}, 1)]:
            self.assertEqual(len(size_report.failures({**base, **change})), failed, change)


class ImageCheckOnFaultyCopies(unittest.TestCase):
    """Each case patches a copy of the built image (ELF and .bin alike, or one file) and expects the
    check to fail naming the fault."""

    def setUp(self):
        elf = os.path.join(BUILD, kl25z_image.IMAGE_NAME + ".elf")
        if not os.path.isfile(elf):
            self.fail(f"{elf} is missing: {kl25z_image.MISSING_TEXT}")
        self.dir = tempfile.mkdtemp()
        for suffix in (".elf", ".bin", ".srec", ".hex", ".map"):
            shutil.copy(os.path.join(BUILD, kl25z_image.IMAGE_NAME + suffix), self.dir)
        self.image = kl25z_image.Elf(os.path.join(self.dir, kl25z_image.IMAGE_NAME + ".elf"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def patch(self, address, data, files=(".elf", ".bin")):
        for suffix in files:
            path = os.path.join(self.dir, kl25z_image.IMAGE_NAME + suffix)
            with open(path, "r+b") as f:
                if suffix == ".elf":
                    section = next(s for s in self.image.sections if s.allocated and s.addr <= address < s.addr + s.size)
                    f.seek(section.offset + address - section.addr)
                else:
                    f.seek(address)
                f.write(data)

    def check_fails(self, text):
        with self.assertRaises(image_check.CheckFailed) as failure:
            image_check.check(self.dir)
        self.assertIn(text, str(failure.exception))

    def test_the_unpatched_copy_passes(self):
        self.assertTrue(image_check.check(self.dir))

    def test_a_secured_chip_is_refused(self):
        self.patch(0x40C, b"\xFF")
        self.check_fails("flash configuration field")

    def test_a_wrong_stack_pointer_or_reset_vector_is_refused(self):
        self.patch(0, struct.pack("<I", 0x20002FF8))
        self.check_fails("initial stack pointer")
        self.patch(0, struct.pack("<I", 0x20003000))
        self.patch(4, struct.pack("<I", self.image.word(4) & ~1))
        self.check_fails("Thumb")

    def test_a_handler_in_the_wrong_vector_is_refused(self):
        pendsv, systick = self.image.word(14 * 4), self.image.word(15 * 4)
        self.patch(14 * 4, struct.pack("<II", systick, pendsv))
        self.check_fails("vector 14")

    def test_an_unused_vector_that_does_not_stop_at_a_breakpoint_is_refused(self):
        self.patch(self.image.symbol("Cpu_Interrupt").address, struct.pack("<H", 0xBF00))  # nop
        self.check_fails("BKPT")

    def test_a_driver_pointed_at_the_wrong_peripheral_is_refused(self):
        self.patch(self.image.symbol("_ZN5kl25z5PORTDE").value, struct.pack("<I", 0x4004D000))  # PORTE
        self.check_fails("kl25z::PORTD")

    def test_a_binary_that_differs_from_the_elf_image_is_refused(self):
        self.patch(0x500, b"\x00\x00", files=(".bin",))
        self.check_fails(".bin")


if __name__ == "__main__":
    unittest.main()
