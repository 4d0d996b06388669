#!/usr/bin/env python3
"""make release is reproducible: the commit checked out here, cloned into two folders of different
paths and released in each (another time zone in the second), gives the same .bin, .srec and .hex
(and the same ELF, map and reports);
no artifact holds either folder's path; the build stamp in the image is the commit's time (UTC);
the release folder is named after the version and its SHA256SUMS match the files."""
import datetime
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def git(*args, cwd=ROOT):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, text=True).stdout.strip()


class Release(unittest.TestCase):
    def setUp(self):
        try:
            self.commit = git("rev-parse", "HEAD")
        except (OSError, subprocess.CalledProcessError):
            self.skipTest("skipped: the sources are not a git checkout")

    def release(self, folder, tz):
        subprocess.run(["git", "clone", "-q", ROOT, folder], check=True)
        git("checkout", "-q", "--detach", self.commit, cwd=folder)
        env = dict(os.environ, TZ=tz, JOBS=os.environ.get("JOBS", "2"))
        env.pop("SOURCE_DATE_EPOCH", None)
        result = subprocess.run([os.path.join(folder, "tools", "release.sh")], cwd=folder, env=env,
                                capture_output=True, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        releases = os.listdir(os.path.join(folder, "build", "release"))
        named = [r for r in releases if r.startswith("corvane-")]
        self.assertEqual(len(named), 1, releases)
        return os.path.join(folder, "build", "release", named[0])

    def test_two_folders_give_the_same_image(self):
        with tempfile.TemporaryDirectory() as tmp:
            first = os.path.join(tmp, "a")
            second = os.path.join(tmp, "another", "checkout-of-the-same-commit")
            os.makedirs(os.path.dirname(second))
            out = [self.release(first, "UTC"), self.release(second, "Pacific/Kiritimati")]

            version = subprocess.run(["cmake", "-P", os.path.join(first, "cmake", "version.cmake")],
                                     check=True, capture_output=True, text=True).stdout.strip()
            self.assertEqual([os.path.basename(o) for o in out], [f"corvane-{version}"] * 2)
            self.assertNotIn("dirty", version)

            # The images above all; the ELF, the map and the reports come out the same too.
            names = sorted(os.listdir(out[0]))
            self.assertEqual(names, sorted(os.listdir(out[1])))
            self.assertTrue({"corvane-kl25z.bin", "corvane-kl25z.srec", "corvane-kl25z.hex"} <= set(names), names)
            for name in names:
                with self.subTest(file=name):
                    data = [open(os.path.join(o, name), "rb").read() for o in out]
                    self.assertTrue(data[0], "empty file")
                    self.assertEqual(data[0], data[1], f"the two {name} differ")

            for o, folder in zip(out, (first, second)):
                for name in sorted(os.listdir(o)):
                    with self.subTest(release=o, file=name), open(os.path.join(o, name), "rb") as f:
                        content = f.read()
                        for path in (first, second, tmp):
                            self.assertNotIn(path.encode(), content, f"{name} holds the path {path}")

            epoch = int(git("log", "-1", "--format=%ct", self.commit))
            when = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
            image = open(os.path.join(out[0], "corvane-kl25z.bin"), "rb").read()
            # The status report's build line, one text in the image: date, time, line end.
            text = f"{when:%b} {when.day:2d} {when:%Y} {when:%H:%M:%S}"
            self.assertIn(text.encode() + b"\r\n\0", image, f"the build stamp is not the commit's time: {text}")

            with open(os.path.join(out[0], "SHA256SUMS")) as f:
                sums = dict(reversed(line.split()) for line in f)
            self.assertTrue({"corvane-kl25z.elf", "corvane-kl25z.bin", "corvane-kl25z.srec", "corvane-kl25z.hex",
                             "corvane-kl25z.map", "size-report.txt", "stack-report.txt"} <= set(sums), sums)
            for name, digest in sums.items():
                with open(os.path.join(out[0], name), "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest, name)
            with open(os.path.join(out[0], "size-report.txt")) as f:
                self.assertEqual(f.readline(), f"corvane {version}\n")


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main()
