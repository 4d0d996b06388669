#!/usr/bin/env python3
"""Tests of the board and campaign scripts of tools/ as a user runs them:

- openocd.sh (make flash, make debug) refuses an image that fails the image check, before any
  OpenOCD runs, and calls OpenOCD with the board script or the chosen probe (a fake openocd on
  PATH records its arguments; no probe is needed), and a failed flash ends in the hint;
- fuzz.sh stops the whole campaign at one Ctrl-C and reports it as interrupted;
- deps.sh counts a command on PATH (a self-built OpenOCD) as installed;
- soak.sh and corvane-soak refuse unknown and malformed options with exit status 2;
- an up-to-date build folder has nothing to do (nothing re-checked on every build);
- make help lists every goal and variable of the Makefile.

Environment: KL25Z_BUILD (a built kl25z folder), FUZZ_BUILD (a built fuzz folder), CORVANE_SOAK
(the corvane-soak program), HOST_BUILD (the built host folder)."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
IMAGE = "corvane-kl25z"
OBJCOPY = "arm-none-eabi-objcopy"
# FSEC 0xEC: secured, mass erase disabled, backdoor key enabled: a chip that never opens again.
LOCKING_FLASH_CONFIG = bytes([0xFF] * 12 + [0xEC, 0xFF, 0xFF, 0xFF])


def need_env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return value


class Flashing(unittest.TestCase):
    """The kl25z image is copied into a scratch folder, corrupted there when a case asks for it."""

    def setUp(self):
        self.build = need_env("KL25Z_BUILD")
        self.scratch()

    def scratch(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.image = os.path.join(self.dir, "image")
        os.mkdir(self.image)
        for suffix in (".elf", ".bin", ".srec", ".hex", ".map"):
            shutil.copy(os.path.join(self.build, IMAGE + suffix), self.image)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        self.calls = os.path.join(self.dir, "openocd-calls")
        fake = os.path.join(bin_dir, "openocd")
        with open(fake, "w") as f:
            # Fails as without a probe when FAKE_OPENOCD_FAILS is set.
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.calls}"\n'
                    'if [ -n "$FAKE_OPENOCD_FAILS" ]; then echo "Error: unable to find a CMSIS-DAP device" >&2; exit 1; fi\n')
        os.chmod(fake, 0o755)
        self.path = bin_dir + os.pathsep + os.environ["PATH"]

    def elf(self, suffix=".elf"):
        return os.path.join(self.image, IMAGE + suffix)

    def rewrite_images_from_elf(self):
        for fmt, suffix in (("binary", ".bin"), ("srec", ".srec"), ("ihex", ".hex")):
            subprocess.run([OBJCOPY, "-O", fmt, self.elf(), self.elf(suffix)], check=True)

    def flash(self, **env):
        run_env = dict(os.environ, PATH=self.path, KL25Z_BUILD=self.image)
        for name in ("OPENOCD_BOARD", "OPENOCD_INTERFACE", "OPENOCD_TARGET"):
            run_env.pop(name, None)
        run_env.update(env)
        result = subprocess.run([os.path.join(HERE, "openocd.sh"), "flash"], env=run_env, capture_output=True,
                                text=True, timeout=120)
        calls = None
        if os.path.exists(self.calls):
            with open(self.calls) as f:
                calls = f.read().splitlines()
        return result, calls

    def test_a_good_image_goes_to_openocd_with_the_chosen_scripts(self):
        program = ["-c", f"program {self.elf()} verify reset exit"]
        cases = [
            ({}, ["-f", "board/frdm-kl25z.cfg"] + program),
            ({"OPENOCD_BOARD": "board/other.cfg"}, ["-f", "board/other.cfg"] + program),
            ({"OPENOCD_INTERFACE": "interface/jlink.cfg"},
             ["-f", "interface/jlink.cfg", "-c", "transport select swd", "-f", "target/kl25.cfg"] + program),
            ({"OPENOCD_INTERFACE": "interface/stlink.cfg", "OPENOCD_TARGET": "target/klx.cfg"},
             ["-f", "interface/stlink.cfg", "-c", "transport select swd", "-f", "target/klx.cfg"] + program),
        ]
        for env, expected in cases:
            with self.subTest(env=env):
                if os.path.exists(self.calls):
                    os.unlink(self.calls)
                result, calls = self.flash(**env)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(calls, expected)

    def test_a_failed_flash_ends_in_the_hint(self):
        result, calls = self.flash(FAKE_OPENOCD_FAILS="1")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIsNotNone(calls)
        self.assertRegex(result.stderr, r"unable to find a CMSIS-DAP device\n"
                         r"OpenOCD could not flash \S+ \(no probe, or the board is not powered\?\).*\n"
                         r"Without OpenOCD, copy \S+corvane-kl25z\.bin or \.srec to the board's USB drive")

    def corrupt_flash_config(self):
        field = os.path.join(self.dir, "field")
        with open(field, "wb") as f:
            f.write(LOCKING_FLASH_CONFIG)
        subprocess.run([OBJCOPY, "--update-section", f".cfmconfig={field}", self.elf()], check=True)
        self.rewrite_images_from_elf()  # a consistent image, wrong only in the field

    def stale_bin(self):
        with open(self.elf(".bin"), "r+b") as f:
            f.seek(0x800)
            byte = f.read(1)
            f.seek(0x800)
            f.write(bytes([byte[0] ^ 0xFF]))

    def test_an_image_that_fails_the_check_is_refused_before_openocd(self):
        for name, corrupt in [("locking flash configuration", self.corrupt_flash_config),
                              (".bin not from this ELF", self.stale_bin)]:
            with self.subTest(name):
                self.scratch()
                corrupt()
                result, calls = self.flash()
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"Refusing to flash {self.elf()}: it fails the image check", result.stderr)
                self.assertIsNone(calls, "OpenOCD ran")


class Dependencies(unittest.TestCase):
    """deps.sh with fake apt-get and sudo that record what they were asked to install."""

    def deps(self, goal, with_openocd):
        with tempfile.TemporaryDirectory() as tmp:
            calls = os.path.join(tmp, "calls")
            fakes = {"apt-get": f'echo "apt-get $*" >> "{calls}"', "sudo": '"$@"'}
            if with_openocd:
                fakes["openocd"] = "exit 0"  # a self-built OpenOCD on PATH
            for name, body in fakes.items():
                with open(os.path.join(tmp, name), "w") as f:
                    f.write(f"#!/bin/sh\n{body}\n")
                os.chmod(os.path.join(tmp, name), 0o755)
            env = dict(os.environ, PATH=tmp + os.pathsep + os.environ["PATH"])
            result = subprocess.run([os.path.join(HERE, "deps.sh"), goal], env=env, capture_output=True, text=True,
                                    timeout=60)
            installs = []
            if os.path.exists(calls):
                with open(calls) as f:
                    installs = [line.split()[-1] for line in f if " install " in line]
            return result, installs

    def test_an_openocd_command_on_path_counts_as_installed(self):
        for goal in ("flash", "debug"):
            with self.subTest(goal=goal):
                result, installs = self.deps(goal, with_openocd=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn("openocd", installs)
                self.assertEqual(result.stdout, "")

    def test_without_the_command_the_package_is_installed(self):
        if shutil.which("openocd"):
            self.skipTest("openocd is on PATH here")
        result, installs = self.deps("flash", with_openocd=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(installs, ["openocd"])
        self.assertIn("Installing missing Debian packages: openocd", result.stdout)


def fuzzer_started(log):
    if not os.path.exists(log):
        return False
    with open(log, errors="replace") as f:
        return "INITED" in f.read()


class FuzzCampaign(unittest.TestCase):
    def test_one_ctrl_c_stops_the_campaign_and_says_interrupted(self):
        fuzz_build = need_env("FUZZ_BUILD")
        with tempfile.TemporaryDirectory() as build:
            # The campaign's corpus and log go to the scratch folder, not to the real campaign's.
            for target in ("util", "shell"):
                os.symlink(os.path.join(os.path.abspath(fuzz_build), f"fuzz-{target}"),
                           os.path.join(build, f"fuzz-{target}"))
            env = dict(os.environ, FUZZ_BUILD=build, FUZZ_SECONDS="600")
            # A session of its own: Ctrl-C goes to the terminal's whole foreground process group.
            campaign = subprocess.Popen([os.path.join(HERE, "fuzz.sh"), "util", "shell"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        start_new_session=True)
            try:
                log = os.path.join(build, "campaign", "util", "last-run.log")
                deadline = time.monotonic() + 60
                while not fuzzer_started(log):
                    self.assertLess(time.monotonic(), deadline, "fuzz-util never started")
                    time.sleep(0.05)
                os.killpg(campaign.pid, signal.SIGINT)
                out, _ = campaign.communicate(timeout=60)
            finally:
                if campaign.poll() is None:
                    os.killpg(campaign.pid, signal.SIGKILL)
                    campaign.wait()
        self.assertEqual(campaign.returncode, 130, out)
        self.assertRegex(out, r"\nCampaign interrupted after \d+s \(planned: 600s per target\)\n")
        self.assertRegex(out, r"\nfuzz-util +\d+s +\d+ executions .* crashes 0  interrupted\n")
        self.assertIn("\nfuzz-shell  not run\n", out)
        self.assertNotIn("== fuzz-shell", out)
        self.assertNotIn("failed", out)


class SoakOptions(unittest.TestCase):
    BAD = [
        (["--bogus"], "unrecognized option '--bogus'"),
        (["--days", "abc"], "--days needs a whole number of days, 1 or more, not 'abc'"),
        (["--days", "0"], "--days needs a whole number of days, 1 or more, not '0'"),
        (["--days=3x"], "--days needs a whole number of days, 1 or more, not '3x'"),
        (["--days", "99999999999999999999999"], "not '99999999999999999999999'"),
        (["--seed", "-1"], "--seed needs a whole number, not '-1'"),
        (["--seed", " 5"], "--seed needs a whole number, not ' 5'"),
        (["--days"], "option '--days' requires an argument"),
        (["--days", "2", "extra"], "unexpected argument 'extra'"),
    ]

    def check_refusals(self, program):
        for args, message in self.BAD:
            with self.subTest(args=args):
                result = subprocess.run(program + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("usage:", result.stderr)
                self.assertEqual(result.stdout, "")

    def test_soak_script_refuses_bad_options(self):
        # Refused before anything is built or run.
        self.check_refusals([os.path.join(HERE, "soak.sh")])

    def test_soak_program_refuses_bad_options(self):
        self.check_refusals([need_env("CORVANE_SOAK")])


class UpToDate(unittest.TestCase):
    def test_an_up_to_date_build_folder_has_nothing_to_do(self):
        # What tools/build.sh asks before it builds (make run, make web, make bench): a folder that
        # re-checks a glob on every build always has something to do, and prints it.
        build = need_env("HOST_BUILD")
        out = subprocess.run(["ninja", "-n", "all", "corvane-soak"], cwd=build, capture_output=True, text=True,
                             timeout=60)
        self.assertEqual((out.returncode, out.stdout), (0, "ninja: no work to do.\n"),
                         "built after the last change? " + out.stdout + out.stderr)


class MakeHelp(unittest.TestCase):
    def test_every_goal_is_listed_with_its_text(self):
        with open(os.path.join(ROOT, "Makefile")) as f:
            phony = re.search(r"^\.PHONY:((?:.*\\\n)*.*)$", f.read(), re.M).group(1)
        goals = phony.replace("\\\n", " ").split()
        out = subprocess.run(["make", "-s", "-C", ROOT, "help"], capture_output=True, text=True, check=True).stdout
        listed = {}
        for line in out.splitlines()[1:]:
            names, _, text = line.strip().partition("  ")
            for name in names.split():
                listed[name] = text.strip()
        for goal in goals:
            with self.subTest(goal=goal):
                self.assertTrue(listed.get(goal), f"make help does not list {goal} (a '## text' after its name)")

    def test_every_variable_is_listed(self):
        with open(os.path.join(ROOT, "Makefile")) as f:
            variables = re.findall(r"^([A-Z_]+) \?=", f.read(), re.M)
        out = subprocess.run(["make", "-s", "-C", ROOT, "help"], capture_output=True, text=True, check=True).stdout
        self.assertTrue(variables)
        for name in variables:
            with self.subTest(variable=name):
                self.assertRegex(out, rf"\n  {name}=\S* +\S", f"make help does not list {name} (a '#= ' line)")


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main()
