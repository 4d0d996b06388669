#!/usr/bin/env python3
"""Worst-case stack depth of each task of the kl25z image and of the main stack, against their sizes.

    stack_report.py [--verbose] BUILD_DIR      exits with 1 when a stack is too small or the
                                               call graph cannot be bounded

Frames come from the compiler's .su files (-fstack-usage); calls from its .ci files
(-fcallgraph-info), both written by the link-time compilation of the image (-flto) for all but the
objects compiled to machine code on their own; together with the BL instructions of the
disassembly (which also shows the calls the compiler adds itself, such as division helpers);
functions without a .su file (assembler, C library) get their frame from their PUSH and SUB SP
instructions. A call through a pointer may reach any function whose address the image holds in a
word outside the vector table (and outside the literal of a direct call) and whose parameter types
are those of the pointer, as the optimised code dumps type the call and the functions (the report
compiles each C++ file of the build once more, with its own flags, to machine code, and
-fdump-tree-optimized-lineno, into a scratch folder); where no function matches so, any such
function with as many parameters as the call has arguments. A candidate already on the path is not
followed (this firmware has no recursion: a direct one is reported as an error). The tasks, their
entry functions and stack sizes are the xTaskCreate calls of the same dumps."""

import argparse
import concurrent.futures
import glob
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "armv6m"))

from arm_image import open_build  # noqa: E402

MAIN_STACK = 1024
START_UP = "__thumb_startup"
KERNEL_LEVEL_HANDLERS = ["AS1_Interrupt", "RTOSTICKLDD1_Interrupt", "vPortPendSVHandler", "vPortSVCHandler"]
NESTING_HANDLERS = ["Cpu_Interrupt", "Cpu_INT_NMIInterrupt"]  # HardFault and unused vectors, NMI
# Taking an exception stacks 8 words, plus a word to realign the stack to 8 bytes.
EXCEPTION_FRAME = 8 * 4 + 4
# A task switched out also holds r4-r11 on its stack.
SAVED_CONTEXT = EXCEPTION_FRAME + 8 * 4
# The first context ends below the 8-byte aligned top word: up to two words of a stack are unused.
STACK_TOP_LOSS = 8
OBJDUMP = "arm-none-eabi-objdump"


class GraphError(Exception):
    pass


class Function:
    def __init__(self, name, frame, frame_source):
        self.name = name
        self.frame = frame
        self.frame_source = frame_source
        self.calls = set()     # names of functions called directly
        self.indirect = []     # (call site, [candidate names]) of calls through a pointer


def worst_depth(functions, root, notes=None):
    """Deepest stack use from root in bytes, and the path that reaches it. Direct recursion raises
    GraphError; a pointer-call candidate already on the path is skipped ((site, candidate) added to
    notes)."""
    memo = {}

    def visit(name, path):
        if name in memo:
            return memo[name]
        f = functions.get(name)
        if f is None:
            raise GraphError(f"{name} is called but not in the image")
        path = path + [name]
        best, best_path = 0, []
        for callee in sorted(f.calls):
            if callee in path:
                raise GraphError("recursion: " + " > ".join(path + [callee]))
            depth, sub = visit(callee, path)
            if depth > best:
                best, best_path = depth, sub
        for site, candidates in f.indirect:
            if not candidates:
                raise GraphError(f"{name}: no function fits the call through a pointer at {site}")
            for callee in sorted(candidates):
                if callee in path:
                    if notes is not None:
                        notes.add((site, callee))
                    continue
                depth, sub = visit(callee, path)
                if depth > best:
                    best, best_path = depth, sub
        result = (f.frame + best, [(name, f.frame)] + best_path)
        # Results through skipped candidates depend on the path: keep only path-free ones.
        if not f.indirect:
            memo[name] = result
        return result

    return visit(root, [])


# --- reading the build ---------------------------------------------------------------------------

NODE = re.compile(r'node: \{ title: "([^"]*)" label: "([^"]*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)" label: "([^"]*)"')


# The link-time compilation's unit writes its .su and .ci files beside the image, named after it; its
# functions' titles there start with the unit's scratch object ("/tmp/ccX.ltrans0.o:"), dropped here,
# so that a title is the function's symbol as the image has it.
LTRANS_TITLE = re.compile(r"^[^\s:]*\.ltrans\d+\.o:")
IMAGE_NAME = "corvane-kl25z.elf"


def compiler_files(build_dir, suffix):
    """The .su or .ci files of the image: its link-time unit's, and those of the objects compiled to
    machine code (an object of intermediate code has its files from the link; an older file beside
    it is left from a build without cross-file inlining)."""
    found = glob.glob(os.path.join(build_dir, IMAGE_NAME + ".ltrans*.ltrans" + suffix))
    for path in glob.glob(os.path.join(build_dir, "**", "*" + suffix), recursive=True):
        obj = path[:-len(suffix)] + ".obj"
        if os.path.isfile(obj):
            with open(obj, "rb") as f:
                if b".gnu.lto_" not in f.read():
                    found.append(path)
    return found


def read_su(build_dir):
    """Frames by source location "path:line:col": (bytes, qualifier)."""
    frames = {}
    for path in compiler_files(build_dir, ".su"):
        with open(path) as f:
            for line in f:
                where, size, qualifier = line.rstrip("\n").split("\t")
                location = ":".join(where.split(":")[:3])
                frames[location] = (int(size), qualifier)
    return frames


def read_ci(build_dir):
    """Nodes (title -> label lines) and edges (source, target, call site) of every .ci file."""
    nodes, edges = {}, []
    for path in compiler_files(build_dir, ".ci"):
        with open(path) as f:
            for line in f:
                m = NODE.search(line)
                if m:
                    title = LTRANS_TITLE.sub("", m.group(1))
                    lines = m.group(2).split("\\n")
                    # A function's own node carries its frame; others only declare it.
                    if title not in nodes or len(lines) > len(nodes[title]):
                        nodes[title] = lines
                m = EDGE.search(line)
                if m:
                    source, target, site = m.groups()
                    edges.append((LTRANS_TITLE.sub("", source), LTRANS_TITLE.sub("", target), site))
    return nodes, edges


def argument_count(text):
    """Arguments of a call from its opening parenthesis on, "(a, f(b, c))" -> 2."""
    depth, count, empty = 0, 0, True
    for ch in text:
        if ch in "([{":
            depth += 1
            if depth == 1:
                continue
        elif ch in ")]}":
            depth -= 1
            if depth == 0:
                break
        elif ch == "," and depth == 1:
            count += 1
            continue
        if depth >= 1 and not ch.isspace():
            empty = False
    if empty or text.replace(" ", "").startswith("(void)"):
        return 0
    return count + 1


def call_site_arguments(site):
    """Arguments at a call site "path:line:col", whose column is the call's opening parenthesis."""
    path, line, col = site.rsplit(":", 2)
    with open(path) as f:
        text = f.read().split("\n")
    rest = "\n".join([text[int(line) - 1][int(col) - 1:]] + text[int(line):int(line) + 20])
    return argument_count(rest)


def split_top_level(text):
    """Items of a comma-separated list, commas inside brackets not counted."""
    items, depth, current = [], 0, ""
    for ch in text:
        depth += {"(": 1, "<": 1, "[": 1, ")": -1, ">": -1, "]": -1}.get(ch, 0)
        if ch == "," and depth == 0:
            items.append(current)
            current = ""
        else:
            current += ch
    return items + [current] if current.strip() else items


def last_group(text):
    """Contents of the last top-level parenthesised group: the parameters of a declaration."""
    end = text.rfind(")")
    depth = 0
    for i in range(end, -1, -1):
        depth += {")": 1, "(": -1}.get(text[i], 0)
        if depth == 0:
            return text[i + 1:end]
    return ""


def normal_types(parameters):
    """A parameter list in one spelling: no blanks, no parameter names, () for (void)."""
    types = [re.sub(r"\(\*[^)]*\)", "(*)", re.sub(r"\s+", "", t)) for t in split_top_level(parameters)]
    return tuple(t for t in types if t != "void")


def pointer_types(declaration):
    """Parameter types of a function-pointer declaration, "void (*<T1>) (byte)" -> ("byte",)."""
    return normal_types(last_group(declaration)) if "(*" in declaration else None


def optimized_dumps(build_dir):
    """(source file name, optimised code dump) of each C++ file of the build, compiled again."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if e["file"].endswith(".cpp")]
    scratch = tempfile.mkdtemp(prefix="stack-report-")

    def one(item):
        n, entry = item
        args = entry.get("arguments") or shlex.split(entry["command"])
        kept, skip = [], False
        for a in args:
            if skip:
                skip = False
            elif a in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
            elif not a.startswith(("-MD", "-MMD", "-fcallgraph-info", "-fstack-usage", "-flto")):
                kept.append(a)
        folder = os.path.join(scratch, str(n))
        os.makedirs(folder)
        subprocess.run(kept + ["-fdump-tree-optimized-lineno", "-o", os.path.join(folder, "object.o")],
                       cwd=entry["directory"], check=True, capture_output=True)
        text = ""
        for dump in glob.glob(os.path.join(folder, "*.optimized")):  # none for a file without code
            with open(dump) as f:
                text = f.read()
        return os.path.basename(entry["file"]), text

    try:
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            return list(pool.map(one, enumerate(entries)))
    finally:
        subprocess.run(["rm", "-rf", scratch], check=False)


def read_optimized(dumps):
    """From the optimised code dumps: the parameter types of each function as defined, by
    (source file, symbol) and by symbol, and of each call through a pointer, by call site. A call
    statement reads "[site] [_5 =] CALLEE (args);", CALLEE an SSA name of a temporary (_7), of a
    variable (fn_3) or of a parameter (out_4(D)); the function's header and declarations type it."""
    functions, calls = {}, {}
    for source, text in dumps:
        for body in text.split("\n;; Function ")[1:]:
            lines = body.split("\n")
            symbol = re.match(r"\S+ \(([^,]+),", lines[0]).group(1)
            header = next((l for l in lines[1:] if l and not l.startswith(("Removing", "__attribute__"))), "")
            declared = {}
            parameters = []
            for item in split_top_level(last_group(header)):
                name = item.strip().split(" ")[-1]
                declared[name] = item.strip()[:-len(name)]
                parameters.append(declared[name])
            types = normal_types(",".join(parameters))
            functions[(source, symbol)] = types
            functions.setdefault(symbol, types)
            for line in lines:
                m = re.match(r"^  (.*\S) ([A-Za-z_.][\w.]*);$", line)
                if m and not line.lstrip().startswith("["):
                    declared[m.group(2)] = m.group(1)
            for line in lines:
                m = re.match(r"^\s+\[([^\]]+)\] (?:\S+ = )?(\S+) \(", line)
                if not m:
                    continue
                ssa = m.group(2)
                name = re.sub(r"_\d+(\(D\))?$", "", ssa)
                wanted = pointer_types(declared.get(ssa, "")) or pointer_types(declared.get(name, ""))
                if wanted is not None:
                    calls[m.group(1)] = wanted
    return functions, calls


TASK_CREATE = re.compile(r'xTaskCreate \((?:\[[^\]]*\] )?([\w:]+), (?:\[[^\]]*\] )?"([^"]*)", (\d+),')


def read_tasks(dumps):
    """The tasks the firmware creates, from the xTaskCreate calls of the optimised code dumps, in the
    order of the build's sources: (name, entry function, stack in 32-bit words). A stack size that is
    not a constant there stops the report."""
    tasks = []
    for _source, text in dumps:
        for line in text.split("\n"):
            if " xTaskCreate (" not in line or line.lstrip().startswith(("long", ";;")):
                continue
            m = TASK_CREATE.search(line)
            if not m:
                raise GraphError(f"a task created with a stack size the report cannot read: {line.strip()}")
            tasks.append((m.group(2), m.group(1), int(m.group(3))))
    if not tasks:
        raise GraphError("no xTaskCreate call in the build")
    return tasks


def disassemble(elf_path):
    """For each function address: its BL targets, tail-call targets, and whether it calls via BLX,
    with its PUSH and SUB SP bytes."""
    out = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", elf_path], check=True,
                         capture_output=True, text=True).stdout
    code = {}
    current = None
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
        if m:
            current = code.setdefault(int(m.group(1), 16), {"bl": set(), "b": set(), "blx": False, "stack": 0})
            continue
        m = re.match(r"^\s+[0-9a-f]+:\t(\S+)\t?(.*)$", line)
        if not m or current is None:
            continue
        op, args = m.group(1), m.group(2)
        target = re.match(r"([0-9a-f]+) <", args)
        if op == "bl" and target:
            current["bl"].add(int(target.group(1), 16))
        elif re.fullmatch(r"b(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)?(\.n|\.w)?", op) and target:
            current["b"].add(int(target.group(1), 16))
        elif op == "blx":
            current["blx"] = True
        elif op == "push":
            current["stack"] += 4 * len(args.strip("{} ").split(","))
        elif op == "sub" and args.startswith("sp"):
            current["stack"] += int(re.search(r"#(\d+)", args).group(1))
    return code


def symbol_keys(funcs):
    """A unique key per function address: the symbol, or "file:symbol" for a local one."""
    return {sym.address: (sym.name if not sym.local else f"{sym.file}:{sym.name}") for sym in funcs}


def compiler_title(sym, nodes):
    """The function's node title in the compiler's call graph, None when it has none."""
    if not sym.local or sym.name in nodes:  # the link-time unit's titles are its symbols
        return sym.name if sym.name in nodes else None
    for title in nodes:
        if title.endswith(":" + sym.name) and os.path.basename(title.rsplit(":", 1)[0]) == sym.file:
            return title
    return None


def make_functions(funcs, unique, nodes, frames, code):
    """A Function per symbol with its frame (from its .su line, else from its PUSH and SUB SP), its
    signature (the compiler's label) and its node title."""
    graph, titles = {}, {}
    for sym in funcs:
        key = unique[sym.address]
        titles[key] = compiler_title(sym, nodes)
        lines = nodes.get(titles[key], [])
        if len(lines) >= 3 and lines[1] in frames:
            size, qualifier = frames[lines[1]]
            if qualifier not in ("static", "dynamic,bounded"):
                raise GraphError(f"{key}: unbounded frame ({qualifier})")
            f = Function(key, size, ".su")
        else:
            f = Function(key, code.get(sym.address, {"stack": 0})["stack"], "disassembly")
        f.signature = lines[0] if lines else ""
        graph[key] = f
    return graph, titles


def add_direct_calls(graph, funcs, unique, titles, code, edges):
    """The BL and tail-call targets of the disassembly, and the compiler's direct edges."""
    for sym in funcs:
        key = unique[sym.address]
        c = code.get(sym.address)
        if c is None:
            continue
        for target in c["bl"] | {t for t in c["b"] if not sym.address <= t < sym.address + sym.size}:
            if target in unique:
                graph[key].calls.add(unique[target])
        if c["blx"] and titles[key] is None and key != START_UP:
            raise GraphError(f"{key} calls through a pointer and has no call graph from the compiler")
    title_to_key = {t: k for k, t in titles.items() if t}
    for source, target, _site in edges:
        if source in title_to_key and target in title_to_key:
            graph[title_to_key[source]].calls.add(title_to_key[target])


def address_taken(elf, graph, funcs, unique):
    """Functions whose address the image holds as data outside the vector table: the candidates of
    calls through pointers. A word inside a function that calls the same function directly is that
    call's literal (the compiler loads a function's address once to call it several times), not a
    pointer."""
    vectors = elf.section(".vectors")
    vector_end = vectors.addr + vectors.size
    spans = sorted((s.address, s.address + s.size, unique[s.address]) for s in funcs)

    def owner(address):
        for start, end, key in spans:
            if start <= address < end:
                return key
        return None

    taken = set()
    for s in elf.sections:
        if s.loaded and s.size >= 4 and s.addr >= vector_end:
            for i in range(0, len(s.data) - 3, 2 if s.addr < 0x20000 else 4):
                value = int.from_bytes(s.data[i:i + 4], "little")
                if value & 1 and (value & ~1) in unique:
                    target, holder = unique[value & ~1], owner(s.addr + i)
                    if holder is None or target not in graph[holder].calls:
                        taken.add(target)
    return taken


def add_pointer_calls(graph, candidates, titles, edges, call_types):
    """Each call through a pointer reaches the candidates whose parameter types are the pointer's,
    or, where none is, those with as many parameters as the call has arguments."""
    title_to_key = {t: k for k, t in titles.items() if t}
    for source, target, site in edges:
        if source in title_to_key and target == "__indirect_call":
            wanted = call_types.get(site)
            fits = [k for k in candidates if wanted is not None and graph[k].types == wanted]
            if not fits:
                count = call_site_arguments(site)
                fits = [k for k in candidates if graph[k].types is not None and len(graph[k].types) == count]
            graph[title_to_key[source]].indirect.append((site, fits))


def build_graph(build_dir):
    """The image's call graph with each function's frame, and the tasks the firmware creates."""
    elf = open_build(build_dir)
    nodes, edges = read_ci(build_dir)
    code = disassemble(os.path.join(build_dir, "corvane-kl25z.elf"))
    funcs = elf.functions()
    unique = symbol_keys(funcs)
    graph, titles = make_functions(funcs, unique, nodes, read_su(build_dir), code)
    add_direct_calls(graph, funcs, unique, titles, code, edges)

    dumps = optimized_dumps(build_dir)
    tasks = read_tasks(dumps)
    function_types, call_types = read_optimized(dumps)
    by_key = {unique[sym.address]: sym for sym in funcs}
    candidates = sorted(address_taken(elf, graph, funcs, unique) - {find_function(graph, e) for _, e, _ in tasks})
    for key in candidates:
        sym = by_key[key]
        # The link-time unit's clones and renamed locals keep the name before a dot (".lto_priv.0").
        plain = sym.name.split(".")[0]
        graph[key].types = function_types.get((sym.file, plain), function_types.get(plain))
        if graph[key].types is None and graph[key].signature:
            graph[key].types = normal_types(last_group(graph[key].signature))
    add_pointer_calls(graph, candidates, titles, edges, call_types)

    # The start-up calls the static constructors through the .init_array table.
    init = elf.section(".init_array")
    for i in range(0, init.size, 4):
        graph[START_UP].calls.add(unique[elf.word(init.addr + i) & ~1])
    return graph, tasks


def find_function(graph, name):
    """The function of that plain name: a symbol, or a C++ function whose declaration names it."""
    if name in graph:
        return name
    pattern = re.compile(r"(^|[\s:*&])" + re.escape(name) + r"\(")
    found = [k for k, f in graph.items()
             if getattr(f, "signature", "") and (pattern.search(f.signature) or f.signature == name)]
    if len(found) != 1:
        raise GraphError(f"no single function {name}: {found}")
    return found[0]


def display_name(function):
    """The function's name as its declaration prints it ("FSSH1_SendStr", "{anonymous}::Record"), or
    as the link-time unit's call graph names it."""
    signature = getattr(function, "signature", "")
    if not signature:
        return function.name.split(":")[-1]
    if "(" not in signature:
        return signature
    return signature[:signature.index("(")].split(" ")[-1].lstrip("*&")


def describe(graph, path):
    return " > ".join(f"{display_name(graph[name])} {frame}" for name, frame in path)


def report(graph, tasks, verbose):
    notes = set()
    lines, failed = [], []
    lines.append("kl25z stack report, in bytes (frames: .su files; calls: .ci files and disassembly)")
    lines.append(f"  {'task':7}{'entry':14}{'deepest':>8}{'+context':>9}{'need':>6}{'stack':>7}{'room':>6}")
    paths = []
    for task, entry, words in tasks:
        key = find_function(graph, entry)
        depth, path = worst_depth(graph, key, notes)
        need = depth + SAVED_CONTEXT
        budget = words * 4 - STACK_TOP_LOSS
        lines.append(f"  {task:7}{entry:14}{depth:8}{SAVED_CONTEXT:9}{need:6}{budget:7}{budget - need:6}")
        paths.append((task, path))
        if need >= budget:
            failed.append(f"task {task} needs {need} bytes of its {budget}")

    start, start_path = worst_depth(graph, START_UP, notes)
    level = [(worst_depth(graph, find_function(graph, h), notes), h) for h in KERNEL_LEVEL_HANDLERS]
    (handler, handler_path), handler_name = max(level, key=lambda x: x[0][0])
    nested = [(worst_depth(graph, find_function(graph, h), notes)[0], h) for h in NESTING_HANDLERS]
    nesting = sum(EXCEPTION_FRAME + d for d, _ in nested)
    need = max(start, handler) + nesting
    lines.append(f"  main stack: start-up {start}, handlers at the kernel's level {handler} ({handler_name}), "
                 + ", ".join(f"+ {h} {EXCEPTION_FRAME}+{d}" for d, h in nested)
                 + f": needs {need} of {MAIN_STACK}, room {MAIN_STACK - need}")
    if need >= MAIN_STACK:
        failed.append(f"the main stack needs {need} bytes of its {MAIN_STACK}")
    paths += [("start-up", start_path), (handler_name, handler_path)]
    lines.append("  deepest paths (function frame):")
    for what, path in paths:
        lines.append(f"    {what}: {describe(graph, path)}")
    if verbose:
        lines.append("  calls through pointers:")
        for f in sorted(graph.values(), key=lambda f: f.name):
            for site, cands in f.indirect:
                lines.append(f"    {site}: {', '.join(display_name(graph[c]) for c in cands)}")
        lines += [f"  note: {site}: {display_name(graph[callee])} not followed, it is already on the path"
                  for site, callee in sorted(notes)]
        lines.append("  frames from the disassembly: " + ", ".join(
            sorted(f"{display_name(f)} {f.frame}" for f in graph.values() if f.frame_source != ".su")))
    return lines, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--verbose", action="store_true", help="list the pointer calls and frames found")
    parser.add_argument("build_dir")
    args = parser.parse_args()
    try:
        graph, tasks = build_graph(args.build_dir)
        lines, failed = report(graph, tasks, args.verbose)
    except GraphError as error:
        print(f"FAILED: {error}")
        sys.exit(1)
    print("\n".join(lines))
    for f in failed:
        print(f"FAILED: {f}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
