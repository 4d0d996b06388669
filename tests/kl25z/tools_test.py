"""Tests of the ARM image tools: the stack bound on small call graphs, the stack report's reading of
the compiler's dumps and its failures on the built image with a planted fault, the size targets, and the image check of both ARM boards on copies of their
built images with one fault each (these need build/kl25z and build/qemu)."""

import os
import re
import shutil
import struct
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
TOOLS = os.path.join(os.path.dirname(__file__), "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "kl25z"))
sys.path.insert(0, os.path.join(TOOLS, "armv6m"))

import arm_image  # noqa: E402
import image_check  # noqa: E402
import size_report  # noqa: E402
import stack_report  # noqa: E402
from stack_report import Function, GraphError, worst_depth  # noqa: E402

BUILDS = {board: os.environ.get(f"{board.upper()}_BUILD",
                                os.path.join(os.path.dirname(__file__), "..", "..", "build", board))
          for board in ("kl25z", "qemu")}
BOARD_NAMES = tuple(BUILDS)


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


class StackReportReading(unittest.TestCase):
    DUMP = """
;; Function APP_Run (_Z7APP_Runv, funcdef_no=2, decl_uid=5, cgraph_uid=3, symbol_order=2)

void APP_Run ()
{
  <bb 2> [local count: 13328872]:
  [Sources/Application.cpp:29:18] _1 = xTaskCreate ([Sources/Application.cpp:29:18] Task1, [Sources/Application.cpp:29:18] "Task1", 300, 0B, 0, 0B);
  _2 = xTaskCreate (ShellTask, "Shell", 500, 0B, 1, 0B);
"""

    def test_tasks_are_read_from_the_xtaskcreate_calls(self):
        header = ("\n;; Function xTaskCreate (xTaskCreate, funcdef_no=1)\n\n"
                  "long int xTaskCreate (void (*pdTASK_CODE) (void *) pvTaskCode, short unsigned int usStackDepth)\n")
        tasks = stack_report.read_tasks([("Application.cpp", self.DUMP), ("tasks.cpp", header)])
        self.assertEqual(tasks, [("Task1", "Task1", 300), ("Shell", "ShellTask", 500)])

    def test_a_stack_size_that_is_not_a_constant_or_no_task_at_all_stops_the_report(self):
        for dump in ['  _1 = xTaskCreate (Task1, "Task1", depth_3(D), 0B, 0, 0B);', "void f ()\n{\n}\n"]:
            with self.assertRaises(GraphError, msg=dump):
                stack_report.read_tasks([("f.cpp", dump)])


class StackReportOnPlantedFaults(unittest.TestCase):
    """The report on the built kl25z image (its link-time unit's .su and .ci files), and on copies
    whose call graph has one planted fault: each must stop it."""

    def setUp(self):
        build = BUILDS["kl25z"]
        self.ci = os.path.join(build, stack_report.IMAGE_NAME + ".ltrans0.ltrans.ci")
        if not os.path.isfile(self.ci):
            self.fail(f"{self.ci} is missing: {arm_image.MISSING_TEXT.format(board='kl25z')}")
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        for name in (stack_report.IMAGE_NAME, "compile_commands.json", os.path.basename(self.ci),
                     os.path.basename(self.ci)[:-3] + ".su"):
            shutil.copy(os.path.join(build, name), self.dir)
        with open(self.ci) as f:
            self.text = f.read()

    def title(self, name):
        """The .ci title of the function the link-time unit calls name."""
        return re.search(r'title: "([^"]*)" label: "' + name + r'\\n', self.text).group(1)

    def report(self, planted=""):
        with open(os.path.join(self.dir, os.path.basename(self.ci)), "w") as f:
            f.write(self.text + planted)
        graph, tasks = stack_report.build_graph(self.dir)
        return stack_report.report(graph, tasks, verbose=False)

    def test_the_image_passes_with_a_bound_for_every_task_and_the_handlers(self):
        lines, failed = self.report()
        self.assertEqual(failed, [])
        text = "\n".join(lines)
        for task in ("Task1", "Shell", "IDLE"):
            self.assertRegex(text, rf"\n  {task} +\w+ +\d+ +68 +\d+")
        self.assertIn("handlers at the kernel's level", text)

    def test_a_planted_recursion_or_unknown_pointer_call_stops_it(self):
        # A call site with more arguments than any function whose address the image holds.
        source = os.path.join(self.dir, "planted.cpp")
        with open(source, "w") as f:
            f.write("  handler(1, 2, 3, 4, 5, 6, 7, 8, 9);\n")
        edge = 'edge: {{ sourcename: "{}" targetname: "{}" label: "{}" }}\n'
        send = self.title("FSSH1_SendChar")
        for planted, error in [(edge.format(send, self.title("ShellTask"), "planted.cpp:1:1"), "recursion"),
                               (edge.format(send, "__indirect_call", source + ":1:10"), "no function fits")]:
            with self.subTest(error=error):
                with self.assertRaises(GraphError) as failure:
                    self.report(planted)
                self.assertIn(error, str(failure.exception))


def plain_name(symbol):
    """A function's name without namespace, parameters or clone suffix: "_Z10FSSH1_DatePKh..." ->
    "FSSH1_Date", "vTaskIncrementTick" as it is."""
    m = re.match(r"_Z(\d+)", symbol)
    name = symbol[m.end():m.end() + int(m.group(1))] if m else symbol
    return name.split(".")[0]


class NamedFunctionsInTheImage(unittest.TestCase):
    # (function, its caller or None for any): the call chains a debugger and the documentation
    # follow, each a function of its own, called by name (BL, or B for a tail call). The tick
    # driver's event, where the chain starts, is reached from its interrupt through a register.
    CHAINS = [
        ("vOnCounterRestart", "RTOSTICKLDD1_OnCounterRestart"),
        ("vTaskIncrementTick", "vOnCounterRestart"),
        ("FSSH1_ReadAndParseLine", "ShellTask"),
        ("FSSH1_ReadLine", "FSSH1_ReadAndParseLine"),
        ("FSSH1_Date", None),
        ("FSSH1_Time", None),
        ("UTIL1_strcatNum16uFormatted", "AddSWRTCDate"),
        ("UTIL1_strcatNum16sFormatted", "AddSWRTCTime"),
        ("UTIL1_Num16uToStr", "UTIL1_strcatNum16uFormatted"),
        ("UTIL1_Num16sToStr", "UTIL1_strcatNum16sFormatted"),
    ]

    def test_each_is_a_function_of_its_own_called_by_its_caller(self):
        path = arm_image.image_path(BUILDS["kl25z"], "kl25z")
        if not os.path.isfile(path):
            self.fail(f"{path} is missing: {arm_image.MISSING_TEXT.format(board='kl25z')}")
        funcs = arm_image.Elf(path).functions()
        code = stack_report.disassemble(path)
        exact = {s.name: s for s in funcs if "." not in s.name}
        by_plain = {}
        for sym in funcs:
            by_plain.setdefault(plain_name(sym.name), []).append(sym)
        for function, caller in self.CHAINS:
            with self.subTest(function=function):
                own = [s for s in exact.values() if plain_name(s.name) == function]
                self.assertEqual(len(own), 1, f"{function}: not one function of that name in the image")
                callers = [s for s in funcs if caller is None or plain_name(s.name) == caller]
                calling = [s.name for s in callers if s.address in code
                           and own[0].address in code[s.address]["bl"] | code[s.address]["b"]]
                self.assertTrue(calling, f"{function}: no call from {caller or 'any function'}")


class SizeTargets(unittest.TestCase):
    def test_each_target_is_missed_at_its_limit_and_met_below(self):
        base = {"image_end": 12000, "outside": 300, "heap": 8192}
        for change, failed in [({}, 0), ({"image_end": 24575}, 0), ({"image_end": 24576}, 1),
                               ({"outside": 1023}, 0), ({"outside": 1024}, 1), ({"heap": 4096}, 1)]:
            self.assertEqual(len(size_report.failures({**base, **change})), failed, change)


class ImageCheckOnFaultyCopies(unittest.TestCase):
    """Each case patches a copy of a built image (ELF and .bin alike, or one file) and expects the
    check to fail naming the fault. The cases that apply to both boards run on a copy of each."""

    def copy(self, board):
        build = BUILDS[board]
        name = arm_image.IMAGES[board]
        if not os.path.isfile(os.path.join(build, name + ".elf")):
            self.fail(f"{build}/{name}.elf is missing: {arm_image.MISSING_TEXT.format(board=board)}")
        self.board, self.dir, self.name = board, tempfile.mkdtemp(), name
        self.addCleanup(shutil.rmtree, self.dir)
        for suffix in (".elf",) + image_check.BOARDS[board].files:
            shutil.copy(os.path.join(build, name + suffix), self.dir)
        self.image = arm_image.Elf(os.path.join(self.dir, name + ".elf"))

    def patch(self, address, data, files=(".elf", ".bin")):
        for suffix in files:
            path = os.path.join(self.dir, self.name + suffix)
            if not os.path.isfile(path):
                continue  # the qemu build writes no .bin
            with open(path, "r+b") as f:
                if suffix == ".elf":
                    section = next(s for s in self.image.sections if s.loaded and s.addr <= address < s.addr + s.size)
                    f.seek(section.offset + address - section.addr)
                else:
                    f.seek(address)
                f.write(data)

    def check_fails(self, text):
        with self.assertRaises(image_check.CheckFailed) as failure:
            image_check.check(self.board, self.dir)
        self.assertIn(text, str(failure.exception))

    def test_the_unpatched_copies_pass(self):
        for board in BOARD_NAMES:
            with self.subTest(board=board):
                self.copy(board)
                self.assertTrue(image_check.check(board, self.dir))

    def test_a_wrong_stack_pointer_or_reset_vector_is_refused(self):
        for board in BOARD_NAMES:
            with self.subTest(board=board):
                self.copy(board)
                top = image_check.BOARDS[board].stack_top
                self.patch(0, struct.pack("<I", top - 8))
                self.check_fails("initial stack pointer")
                self.patch(0, struct.pack("<I", top))
                self.patch(4, struct.pack("<I", self.image.word(4) & ~1))
                self.check_fails("Thumb")

    def test_a_handler_in_the_wrong_vector_is_refused(self):
        for board in BOARD_NAMES:
            with self.subTest(board=board):
                self.copy(board)
                pendsv, systick = self.image.word(14 * 4), self.image.word(15 * 4)
                self.patch(14 * 4, struct.pack("<II", systick, pendsv))
                self.check_fails("vector 14")

    def test_uart0_on_another_boards_interrupt_is_refused(self):
        for board in BOARD_NAMES:
            with self.subTest(board=board):
                self.copy(board)
                uart = 16 + image_check.BOARDS[board].uart0_irq
                other = 16 + image_check.BOARDS["qemu" if board == "kl25z" else "kl25z"].uart0_irq
                a, b = self.image.word(uart * 4), self.image.word(other * 4)
                self.patch(uart * 4, struct.pack("<I", b))
                self.patch(other * 4, struct.pack("<I", a))
                self.check_fails("AS1_Interrupt")

    def test_an_unused_vector_that_does_not_stop_at_a_breakpoint_is_refused(self):
        for board in BOARD_NAMES:
            with self.subTest(board=board):
                self.copy(board)
                self.patch(self.image.symbol("Cpu_Interrupt").address, struct.pack("<H", 0xBF00))  # nop
                self.check_fails("BKPT")

    def test_an_nmi_handler_that_does_not_call_its_event_is_refused(self):
        for board in BOARD_NAMES:
            with self.subTest(board=board):
                self.copy(board)
                self.patch(self.image.symbol("Cpu_INT_NMIInterrupt").address, struct.pack("<HH", 0xBF00, 0xBF00))  # nops
                self.check_fails("Cpu_OnNMIINT")

    def test_a_driver_pointed_at_the_wrong_peripheral_is_refused(self):
        for board, symbol, wrong, name in [("kl25z", "_ZN5kl25z5PORTDE", 0x4004D000, "kl25z::PORTD"),  # PORTE
                                           ("qemu", "_ZN5nrf515UART0E", 0x40028000, "nrf51::UART0")]:  # UART1's place
            with self.subTest(board=board):
                self.copy(board)
                self.patch(self.image.symbol(symbol).value, struct.pack("<I", wrong))
                self.check_fails(name)

    def test_a_secured_chip_is_refused(self):
        self.copy("kl25z")
        self.patch(0x40C, b"\xFF")
        self.check_fails("flash configuration field")

    def test_a_binary_that_differs_from_the_elf_image_is_refused(self):
        self.copy("kl25z")
        self.patch(0x500, b"\x00\x00", files=(".bin",))
        self.check_fails(".bin")


if __name__ == "__main__":
    unittest.main()
