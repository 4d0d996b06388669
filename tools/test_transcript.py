#!/usr/bin/env python3
"""Tests of tools/transcript.py: the script parser, the placeholder match and the difference."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import transcript  # noqa: E402
from transcript import Send, Wait  # noqa: E402


CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "sim", "script_cases.tsv")


def gives(line: bytes) -> str:
    """What the parser makes of one script line, written as the shared table's second column."""
    try:
        steps = transcript.parse_script(line).steps
    except transcript.ScriptError as err:
        return "error " + str(err)
    if not steps:
        return "none"
    if len(steps) > 1:
        return "several steps"
    if isinstance(steps[0], Send):
        return ("send " + steps[0].data.hex()) if steps[0].data else "send"
    return f"wait {steps[0].ms}"


class ParseScript(unittest.TestCase):
    def test_every_case_of_the_table_shared_with_the_simulator(self):
        with open(CASES, "rb") as f:
            rows = [(n, line.rstrip(b"\n").split(b"\t", 1)) for n, line in enumerate(f, 1) if b"\t" in line]
        self.assertGreater(len(rows), 40)
        for number, (line, expected) in rows:
            with self.subTest(table_line=number, script=line):
                got = gives(line)
                expected = expected.decode("utf-8")
                if expected.startswith("error "):
                    self.assertTrue(got.startswith("error "), got)
                    self.assertIn(expected[len("error "):], got)
                else:
                    self.assertEqual(got, expected)

    def test_a_script_is_bytes_and_its_messages_quote_a_short_escaped_excerpt(self):
        self.assertEqual(transcript.parse_script(b"send \xff\x80\\xff").steps, (Send(b"\xff\x80\xff", 1),))
        with self.assertRaises(transcript.ScriptError) as caught:
            transcript.parse_script(b"\x01\x7f" + b"q" * 10_000_000, "t.script")
        self.assertEqual(str(caught.exception),
                         "t.script:1: unknown directive '\\x01\\x7F" + "q" * 38 + "...' (send TEXT, wait DURATION)")

    def test_the_waits_of_a_script_add_up_to_ten_years_at_most(self):
        self.assertEqual(len(transcript.parse_script("wait 43830h\nwait 43830h\nwait 0ms\n").steps), 3)
        with self.assertRaisesRegex(transcript.ScriptError, "^t.script:4: the waits add up to more than ten years"):
            transcript.parse_script("wait 43830h\nwait 43830h\nwait 0ms\nwait 1s\n", "t.script")
        with self.assertRaisesRegex(transcript.ScriptError, "^t.script:1: 'wait' is at most ten years"):
            transcript.parse_script("wait " + "9" * 5000 + "h", "t.script")

    def test_directives(self):
        cases = [
            ("send help\\r", [Send(b"help\r", 1)]),
            ("send  two spaces kept \\n", [Send(b" two spaces kept \n", 1)]),
            ("send \\\\x41 is not an escape", [Send(b"\\x41 is not an escape", 1)]),
            ("send \\x41\\x7e\\0\\t", [Send(b"A~\0\t", 1)]),
            ("send #status\\r", [Send(b"#status\r", 1)]),
            ("wait 50ms\nwait 2s\nwait 3min\nwait 24h\nwait 7 ms",
             [Wait(50, 1), Wait(2000, 2), Wait(180_000, 3), Wait(86_400_000, 4), Wait(7, 5)]),
            ("# a comment\n\n   \nsend a\n#send b\n", [Send(b"a", 4)]),
            ("send a\r\nwait 1s\r\n", [Send(b"a", 1), Wait(1000, 2)]),
        ]
        for text, steps in cases:
            with self.subTest(text=text):
                script = transcript.parse_script(text)
                self.assertEqual(list(script.steps), steps)
                self.assertIsNone(script.boards)

    def test_malformed_lines_name_their_line(self):
        cases = [
            ("send ok\nSend x", 2),
            ("send", 1),
            ("\n\nsendx", 3),
            ("send bad \\q", 1),
            ("send short \\x4", 1),
            ("send trailing \\", 1),
            ("wait 10", 1),
            ("wait 1.5s", 1),
            ("wait -1s", 1),
            ("wait 10 sec", 1),
            ("wait 10ms extra", 1),
            ("  send indented", 1),
            ("# boards: host\n# boards: qemu", 2),
            ("# boards: hots", 1),
            ("# boards:", 1),
        ]
        for text, line in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(transcript.ScriptError, f"^t.script:{line}: "):
                    transcript.parse_script(text, "t.script")

    def test_boards_line_limits_the_boards(self):
        script = transcript.parse_script("# boards: host, kl25z\n# a day of virtual time\nwait 24h\n")
        self.assertEqual(script.boards, frozenset({"host", "kl25z"}))
        self.assertTrue(script.runs_on("host"))
        self.assertFalse(script.runs_on("qemu"))
        self.assertTrue(transcript.parse_script("send a").runs_on("qemu"))


class Match(unittest.TestCase):
    def test_placeholders(self):
        cases = [
            (b"CMD> ", b"CMD> ", True),
            (b"CMD> ", b"CMD>", False),
            (b"CMD> ", b"CMD> \r\n", False),
            (b"a\r\nb\r\n", b"a\nb\r\n", False),
            (b"a\r\nb\r\n", b"a\r\nb\r\nc", False),
            (b"heap: {{NUM}}\r\n", b"heap: 5208\r\n", True),
            (b"heap: {{NUM}}\r\n", b"heap: \r\n", False),
            (b"heap: {{NUM}}\r\n", b"heap: 52x8\r\n", False),
            (b"heap: {{NUM}}\r\n", b"heap: -52\r\n", False),
            (b"{{NUM}} {{NUM}}\r\n", b"1 22\r\n", True),
            (b"build: {{TEXT}}\r\n", b"build: Dec 21 2025 10:38:01\r\n", True),
            (b"build: {{TEXT}}\r\n", b"build: \r\n", False),
            (b"build: {{TEXT}}\r\n", b"build: a\rb\r\n", False),
            (b"build: {{TEXT}}\r\nCMD> ", b"build: a\r\nb\r\nCMD> ", False),
            (b"{{TEXT}}, end\r\n", b"x, y, end\r\n", True),
            (b"literal .* (x)+ [y]\r\n", b"literal .* (x)+ [y]\r\n", True),
            (b"literal .*\r\n", b"literal abc\r\n", False),
            (b"{NUM} {{NUM}\r\n", b"{NUM} {{NUM}\r\n", True),
            (b"", b"", True),
            (b"", b"x", False),
        ]
        for expected, actual, result in cases:
            with self.subTest(expected=expected, actual=actual):
                self.assertEqual(transcript.Expected(expected).matches(actual), result)
                self.assertEqual(transcript.compare(expected, actual)[0], result)

    def test_unknown_placeholder_is_an_error(self):
        with self.assertRaisesRegex(transcript.ExpectedError, "NUMBER"):
            transcript.Expected(b"free: {{NUMBER}}\r\n")


class Difference(unittest.TestCase):
    EXPECTED = b"".join(b"line %d\r\n" % i for i in range(1, 11)) + b"heap: {{NUM}}\r\nCMD> "

    def test_shows_missing_and_extra_lines_with_numbers_and_visible_controls(self):
        actual = self.EXPECTED.replace(b"line 5\r\n", b"line\t5\x1b\r\n").replace(b"{{NUM}}", b"77")
        text = transcript.difference(self.EXPECTED, actual)
        self.assertIn("-    5/     line 5\\r\\n", text)
        self.assertIn("+     /5    line\\t5\\x1B\\r\\n", text)
        # context around the change, not the whole transcript
        self.assertIn("     4/4    line 4\\r\\n", text)
        self.assertIn("     7/7    line 7\\r\\n", text)
        self.assertNotIn("line 1\\r\\n", text)
        self.assertNotIn("heap", text)

    def test_a_dropped_line_keeps_the_rest_paired(self):
        actual = self.EXPECTED.replace(b"line 3\r\n", b"").replace(b"{{NUM}}", b"1")
        text = transcript.difference(self.EXPECTED, actual)
        self.assertIn("-    3/     line 3\\r\\n", text)
        self.assertIn("     4/3    line 4\\r\\n", text)
        self.assertNotIn("+", text.split("\n", 1)[1])

    def test_a_missing_prompt_at_the_end(self):
        actual = self.EXPECTED[: -len(b"CMD> ")].replace(b"{{NUM}}", b"1")
        text = transcript.difference(self.EXPECTED, actual)
        self.assertIn("-   12/     CMD> ", text)

    def test_long_differences_are_cut(self):
        expected = b"".join(b"e%d\r\n" % i for i in range(500))
        actual = b"".join(b"a%d\r\n" % i for i in range(500))
        text = transcript.difference(expected, actual, limit=50)
        self.assertLess(text.count("\n"), 60)
        self.assertIn("more differing lines not shown", text)

    def test_matching_output_has_no_difference(self):
        self.assertEqual(transcript.difference(self.EXPECTED, self.EXPECTED.replace(b"{{NUM}}", b"8")), "")


class CommandLine(unittest.TestCase):
    def run_main(self, *args):
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = transcript.main(list(args))
        return code, out.getvalue(), err.getvalue()

    def write(self, data: bytes) -> str:
        fd, path = tempfile.mkstemp()
        os.write(fd, data)
        os.close(fd)
        self.addCleanup(os.unlink, path)
        return path

    def test_compare_exit_codes(self):
        expected = self.write(b"free {{NUM}}\r\nCMD> ")
        cases = [
            (b"free 12\r\nCMD> ", 0, ""),
            (b"free 12\r\nCMD>", 1, "output differs from"),
        ]
        for actual, code, text in cases:
            with self.subTest(actual=actual):
                got_code, out, _ = self.run_main("compare", expected, self.write(actual))
                self.assertEqual(got_code, code)
                self.assertIn(text, out)
        code, _, err = self.run_main("compare", expected, "/nonexistent/actual")
        self.assertEqual(code, 2)
        self.assertIn("/nonexistent/actual", err)

    def test_check_reports_the_bad_line(self):
        good = self.write(b"# boards: host\nsend help\\r\nwait 1s\n")
        code, out, _ = self.run_main("check", good)
        self.assertEqual(code, 0)
        self.assertIn("runs on host", out)
        self.assertIn("2: send help\\r", out)
        self.assertIn("3: wait 1000ms", out)
        bad = self.write(b"send help\\r\nwait soon\n")
        code, _, err = self.run_main("check", good, bad)
        self.assertEqual(code, 2)
        self.assertIn(f"{bad}:2:", err)

    def test_usage(self):
        self.assertEqual(self.run_main("comapre", "a", "b")[0], 2)


if __name__ == "__main__":
    unittest.main()
