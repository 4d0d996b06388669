#!/usr/bin/env python3
"""Runs a test that reads another preset's build folder, or skips it when that build is missing.

    needs_build.py --needs PATH [--needs PATH...] --hint TEXT -- COMMAND [ARG...]

Exits with SKIP (ctest's SKIP_RETURN_CODE for these tests) after a line saying what is missing and
how to build it; else runs COMMAND in its place."""

import argparse
import os
import sys

SKIP = 77


def main(argv):
    parser = argparse.ArgumentParser(prog="needs_build.py")
    parser.add_argument("--needs", action="append", required=True, metavar="PATH")
    parser.add_argument("--hint", required=True, metavar="TEXT")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command after --")
    missing = [path for path in args.needs if not os.path.exists(path)]
    if missing:
        print(f"skipped: {', '.join(missing)} missing: {args.hint}")
        return SKIP
    sys.stdout.flush()
    os.execvp(command[0], command)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
