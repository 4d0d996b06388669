#!/usr/bin/env python3
"""Static analysis of the firmware (Sources, Generated_Code) and every board layer (boards/*).

    run.py clang-tidy BUILD_DIR...   clang-tidy 14 over the files of each build's compile_commands.json
    run.py cppcheck BUILD_DIR...     cppcheck over the same files, with each file's own flags

Each BUILD_DIR must hold a compile_commands.json (CMake writes one at configure time). A file compiled
by several builds (the portable firmware on every board, boards/armv6m on kl25z and qemu) is analysed
in the first build that names it, so list the host build first. Files outside the firmware and board
folders (tests, fuzz targets) are not analysed.

The configuration sits beside this script: clang-tidy-checks.txt and cppcheck-suppressions.txt, one
entry a line, every disabled check or suppression with its reason after "#".

Exit status: 0 clean, 1 findings, 2 a usage or configuration error (missing build, entry without its
reason, tool missing).
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
ANALYSED_DIRS = ("Sources", "Generated_Code", "boards")
JOBS = min(8, len(os.sched_getaffinity(0)))  # the cores this process may use (taskset, cgroups)


class ConfigError(Exception):
    pass


def read_entries(name, needs_reason):
    """The entries of a configuration file; needs_reason(entry) says which must carry a reason."""
    entries = []
    path = os.path.join(HERE, name)
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            text, _, reason = line.partition("#")
            entry = text.strip()
            if not entry:
                continue
            if needs_reason(entry) and not reason.strip():
                raise ConfigError(f"{name}:{lineno}: '{entry}' has no reason after '#'")
            entries.append(entry)
    return entries


def is_analysed(path):
    rel = os.path.relpath(os.path.realpath(path), ROOT)
    return rel.split(os.sep, 1)[0] in ANALYSED_DIRS


def command_args(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


SOURCE_SUFFIXES = (".c", ".cc", ".cpp")
CROSS_BOARDS = ("armv6m", "kl25z", "qemu")


def is_cross(entry):
    return os.path.basename(command_args(entry)[0]).startswith("arm-none-eabi-")


def wants_cross(path):
    """The ARM boards' own files are analysed as their cross build compiles them (the host build may
    compile them too, against the fakes of their host tests)."""
    parts = os.path.relpath(os.path.realpath(path), ROOT).split(os.sep)
    return len(parts) > 2 and parts[0] == "boards" and parts[1] in CROSS_BOARDS


def load_builds(build_dirs):
    """(file, compile entry) for each analysed C/C++ file: the first build that compiles it, except
    that an ARM board's file is taken from a cross build when one compiles it."""
    seen = {}
    for build in build_dirs:
        db = os.path.join(build, "compile_commands.json")
        if not os.path.isfile(db):
            raise ConfigError(f"{db} is missing: configure that build first (make check builds them all)")
        with open(db, encoding="utf-8") as f:
            for entry in json.load(f):
                path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
                if not is_analysed(path) or not path.endswith(SOURCE_SUFFIXES):
                    continue
                better = path in seen and wants_cross(path) and is_cross(entry) and not is_cross(seen[path])
                if path not in seen or better:
                    seen[path] = dict(entry, file=path, build=build)
    return sorted(seen.items())


def cross_system_includes(compiler, args):
    """A cross compiler's own system include folders, which clang cannot find by itself. The GCC
    builtin folders (stddef.h, stdint.h wrappers) are left to clang's own builtin headers."""
    flags = [a for a in args if a.startswith(("-mcpu", "-mthumb", "-mfloat-abi", "-march"))]
    out = subprocess.run([compiler, *flags, "-xc++", "-E", "-v", "-"], input="", capture_output=True,
                         text=True, check=False).stderr
    dirs, inside = [], False
    for line in out.splitlines():
        if line.startswith("#include <...>"):
            inside = True
        elif line.startswith("End of search list"):
            break
        elif inside:
            d = os.path.normpath(line.strip())
            if not re.search(r"/gcc/[^/]+/[^/]+/include(-fixed)?$", d):
                dirs.append(d)
    return dirs


# Options of the GCC cross builds that clang does not know (the stack-usage report of the kl25z build,
# no identical-code folding).
GCC_ONLY = ("-fcallgraph-info", "-fstack-usage", "-Wstack-usage", "-fno-ipa-icf")


def clang_database(files, tmp):
    """A compile_commands.json per build for clang-tidy, the GCC-only options taken out."""
    dirs = {}
    for path, entry in files:
        d = dirs.setdefault(entry["build"], [])
        args = [a for a in command_args(entry) if not a.startswith(GCC_ONLY)]
        d.append({"directory": entry["directory"], "file": path, "arguments": args})
    out = {}
    for n, (build, entries) in enumerate(sorted(dirs.items())):
        folder = os.path.join(tmp, str(n))
        os.makedirs(folder)
        with open(os.path.join(folder, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump(entries, f)
        out[build] = folder
    return out


DIAGNOSTIC = re.compile(r"^\S+:\d+:\d+: (error|warning):")


def blocks(text):
    """The diagnostics of a clang-tidy output, each with the source lines and notes after it."""
    current = []
    for line in text.splitlines():
        if DIAGNOSTIC.match(line) and current:
            yield "\n".join(current)
            current = []
        current.append(line)
    if current:
        yield "\n".join(current)


def header_filter():
    # Include paths may reach the tree by a detour (cmake/../Generated_Code), so match the folder names.
    return "/(" + "|".join(ANALYSED_DIRS) + ")/"


def slow_first(files):
    """The files in the order to start them: a file that includes Boost's headers (the web server
    on Beast) takes minutes where the others take seconds, so it starts first and the rest share the
    other workers beside it."""
    def includes_boost(item):
        with open(item[0], encoding="utf-8", errors="replace") as f:
            return "#include <boost/" in f.read()
    return sorted(files, key=lambda item: not includes_boost(item))


def run_clang_tidy(files):
    tool = shutil.which("clang-tidy-14") or shutil.which("clang-tidy")
    if not tool:
        raise ConfigError("clang-tidy is not installed (tools/deps.sh check installs it)")
    checks = ",".join(["-*"] + read_entries("clang-tidy-checks.txt", lambda e: e.startswith("-")))
    cross_cache = {}
    tmp = tempfile.mkdtemp(prefix="clang-tidy-db-")
    databases = clang_database(files, tmp)

    def one(item):
        path, entry = item
        args = command_args(entry)
        cmd = [tool, "--quiet", f"--checks={checks}", "--warnings-as-errors=*",
               f"--header-filter={header_filter()}", "-p", databases[entry["build"]],
               "--extra-arg=-Wno-unknown-warning-option"]
        compiler = args[0]
        if os.path.basename(compiler).startswith("arm-none-eabi-"):
            if compiler not in cross_cache:
                cross_cache[compiler] = cross_system_includes(compiler, args)
            cmd += [f"--extra-arg=-isystem{d}" for d in cross_cache[compiler]]
        cmd.append(path)
        res = subprocess.run(cmd, capture_output=True, text=True, check=False)
        # Only the diagnostics: the summary lines ("N warnings generated") are noise.
        keep = [l for l in (res.stdout + res.stderr).splitlines()
                if not re.match(r"^\d+ warnings? (and \d+ errors? )?generated\.$", l)
                and not l.startswith(("Suppressed ", "Use -header-filter"))]
        return path, res.returncode, "\n".join(keep)

    failed = 0
    reported = set()
    try:
        with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
            for path, rc, text in pool.map(one, slow_first(files)):
                if rc != 0:
                    failed += 1
                    # A finding in a header shows once, however many files include it.
                    for block in blocks(text):
                        if block not in reported:
                            reported.add(block)
                            print(block)
                    print(f"clang-tidy: findings in {os.path.relpath(path, ROOT)}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"clang-tidy: {len(files)} files analysed, {failed} with findings")
    return 1 if failed else 0


def run_cppcheck(files):
    tool = shutil.which("cppcheck")
    if not tool:
        raise ConfigError("cppcheck is not installed (tools/deps.sh check installs it)")
    suppressions = read_entries("cppcheck-suppressions.txt", lambda e: True)
    with tempfile.TemporaryDirectory() as tmp:
        supp = os.path.join(tmp, "suppressions.txt")
        with open(supp, "w", encoding="utf-8") as f:
            f.write("\n".join(suppressions) + "\n")

        def one(item):
            path, entry = item
            args = command_args(entry)
            flags = []
            for i, a in enumerate(args):
                if a in ("-I", "-D", "-U", "-isystem") and i + 1 < len(args):
                    flags += ["-I" if a == "-isystem" else a, args[i + 1]]
                elif a.startswith(("-I", "-D", "-U")):
                    flags.append(a)
            cross = is_cross(entry)
            # Headers outside the analysed folders (the host tests' fakes) are not ours to judge here.
            outside = [f"--suppress=*:{ROOT}/{d}/*" for d in ("tests", "fuzz", "bench", "build")]
            cmd = [tool, "--quiet", "--std=c++17", "--language=c++", *outside,
                   "--enable=warning,style,performance,portability", "--inline-suppr",
                   f"--suppressions-list={supp}", "--error-exitcode=1",
                   "--platform=unix32" if cross else "--platform=native",
                   "--template={file}:{line}:{column}: {severity}: {message} [{id}]",
                   *flags, path]
            res = subprocess.run(cmd, capture_output=True, text=True, check=False)
            return path, res.returncode, (res.stdout + res.stderr).strip()

        failed = 0
        reported = set()
        with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
            for path, rc, text in pool.map(one, files):
                if rc != 0:
                    failed += 1
                    new = [l for l in text.splitlines() if l not in reported]
                    reported.update(new)
                    if new:
                        print("\n".join(new))
                    print(f"cppcheck: findings in {os.path.relpath(path, ROOT)}")
    print(f"cppcheck: {len(files)} files analysed, {failed} with findings")
    return 1 if failed else 0


def main(argv):
    if len(argv) < 3 or argv[1] not in ("clang-tidy", "cppcheck"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        files = load_builds(argv[2:])
        if not files:
            raise ConfigError("no firmware or board file in the given builds")
        return run_clang_tidy(files) if argv[1] == "clang-tidy" else run_cppcheck(files)
    except ConfigError as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
