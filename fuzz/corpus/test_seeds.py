#!/usr/bin/env python3
"""The committed seed corpora (util/, shell/, board/ beside this file) are what their generators
write now: each generator runs into a temporary folder, and every file must be there with the same
bytes, with nothing else beside them. A transcript or a case changed without running the
generators again fails here, naming the files."""
import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATORS = {"make_util_seeds.py": ["util"], "make_shell_seeds.py": ["shell", "board"]}


def differences(committed: str, fresh: str) -> list:
    """What differs between two flat folders of seeds, one line per file."""
    have = set(os.listdir(committed)) if os.path.isdir(committed) else set()
    want = set(os.listdir(fresh))
    found = [f"{name}: not written by the generator any more (remove it)" for name in sorted(have - want)]
    found += [f"{name}: missing" for name in sorted(want - have)]
    found += [f"{name}: other bytes" for name in sorted(have & want)
              if not filecmp.cmp(os.path.join(committed, name), os.path.join(fresh, name), shallow=False)]
    return found


class SeedCorpus(unittest.TestCase):
    def test_committed_seeds_are_what_the_generators_write(self):
        for generator, folders in GENERATORS.items():
            with self.subTest(generator=generator), tempfile.TemporaryDirectory() as out:
                subprocess.run([sys.executable, os.path.join(HERE, generator), out], check=True)
                for folder in folders:
                    found = differences(os.path.join(HERE, folder), os.path.join(out, folder))
                    self.assertEqual(found, [], f"fuzz/corpus/{folder} has drifted from {generator}; "
                                     f"run it again (python3 fuzz/corpus/{generator}) and commit the seeds:\n  "
                                     + "\n  ".join(found))

    def test_a_drift_is_named(self):
        # The comparison itself: a changed, a missing and a left-over seed are each reported.
        with tempfile.TemporaryDirectory() as committed, tempfile.TemporaryDirectory() as fresh:
            for folder, name, data in [(committed, "same", b"a"), (fresh, "same", b"a"), (committed, "changed", b"b"),
                                       (fresh, "changed", b"c"), (committed, "stale", b"d"), (fresh, "new", b"e")]:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            self.assertEqual(differences(committed, fresh), [
                "stale: not written by the generator any more (remove it)", "new: missing", "changed: other bytes"])


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main()
