"""The benchmark's report: per path the min/mean/max instructions and the estimated Cortex-M0+
cycles, and the same figures as a record (figures()) for a side-by-side table against a peer."""
import os


def short(name):
    """A function's name without its namespace and parameters."""
    return name.replace("(anonymous namespace)::", "").split("(")[0].split("<")[0].split(" ")[-1]


def stats(values):
    if not values:
        return None
    return min(values), sum(values) / len(values), max(values)


def row(name, frames, note=""):
    """One path's line: runs, instructions min/mean/max, cycles min/mean/max. Returns its record."""
    s = stats([f.insns for f in frames])
    if s is None:
        print(f"  {name:<44} {'-':>5}")
        return None
    c = stats([f.cycles for f in frames])
    print(f"  {name:<44} {len(frames):5d} {s[0]:7d} {s[1]:8.1f} {s[2]:7d}   {c[0]:6d} {c[1]:8.1f} {c[2]:6d} {note}")
    return {"n": len(frames), "insns": s[1], "cycles": c[1], "insns_max": s[2], "cycles_max": c[2]}


def per_byte(frames):
    """The receive interrupt's cost for one byte, as the board takes them (one byte per interrupt),
    from interrupts that took one or several bytes at once: the least-squares line of cost over
    bytes, at one byte; with one-byte interrupts only, their mean. None when every interrupt took
    the same number of bytes, more than one."""
    xs = [f.rx for f in frames]
    if len(set(xs)) < 2:
        if xs and xs[0] == 1:
            return (sum(f.insns for f in frames) / len(frames), sum(f.cycles for f in frames) / len(frames),
                    len(frames))
        return None
    mean_x = sum(xs) / len(xs)
    sxx = sum((x - mean_x) ** 2 for x in xs)
    result = []
    for ys in ([f.insns for f in frames], [f.cycles for f in frames]):
        mean_y = sum(ys) / len(ys)
        slope = sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / sxx
        result.append(mean_y + slope * (1 - mean_x))
    return result[0], result[1], len(frames)


def profile(a, begin, end, title, per=1):
    counts = {}
    for pc in a.pcs[begin:end]:
        fn = a.image.function(pc)
        counts[fn] = counts.get(fn, 0) + 1
    print(f"  profile of {title}:")
    for fn, n in sorted(counts.items(), key=lambda kv: -kv[1])[:a.profile_rows]:
        print(f"    {n / per:8.2f}  {fn}")


def report(image, a, events, output, args):
    """Prints the report; returns its figures: {path: {"insns": mean, "cycles": mean, ...}}."""
    figures = {"image": os.path.basename(image.path)}
    a.profile_rows = args.profile
    frames = [f for f in a.frames if f.end is not None]
    running = [f for f in frames if a.started_insn is not None and f.start >= a.started_insn]
    by = lambda vec: [f for f in running if f.vector == vec]
    print(f"Instruction counts: {os.path.basename(image.path)} on QEMU microbit, -icount shift=0")
    print("  cycles: Cortex-M0+ TRM instruction timings, zero wait states, + 15 entry + 15 return per exception")
    print(f"  {'path':<44} {'n':>5} {'min':>7} {'mean':>8} {'max':>7}   {'cycles min':>6} {'mean':>8} {'max':>6}")
    pendsv = by(14)
    idling = [f for f in pendsv if f.idle]
    figures["PendSV"] = row("PendSV, entry to exception return", [f for f in pendsv if not f.idle],
                            f"({len(idling)} left out: the idle task waited inside them)" if idling else "")
    systick = by(15)
    if systick:
        for woken in (0, 1, 2):
            figures[f"SysTick, {woken} woken"] = row(f"SysTick, {woken} task{'s' if woken != 1 else ''} woken",
                                                     [f for f in systick if f.wakes == woken])
        more = [f for f in systick if f.wakes > 2]
        if more:
            row("SysTick, more tasks woken", more)
    uart = by(16 + 2)
    rx = [f for f in uart if f.rx > 0]
    row("UART0 interrupt, receiving", rx, f"{sum(f.rx for f in rx) / len(rx):.1f} bytes each" if rx else "")
    one = per_byte(rx)
    if one is not None:
        print(f"  {'  per byte, one byte per interrupt':<44} {'':5} {'':7} {one[0]:8.1f} {'':7}   {'':6} {one[1]:8.1f}"
              f"   (the board's rate; fit over {one[2]} interrupts)")
        figures["UART0 receive, per byte"] = {"insns": one[0], "cycles": one[1]}
    figures["UART0 interrupt, transmitting"] = row("UART0 interrupt, transmitting", [f for f in uart if f.rx == 0])
    if a.missed_entries:
        print(f"  ({a.missed_entries} handler entries known by the break in the instruction stream: the trace "
              "lacked their first instructions, counted from the image)")

    print("  interrupt-masked windows (cpsid to cpsie, instructions):")
    after = [w for w in a.windows if a.started_insn is not None and w.start >= a.started_insn]
    before = [w for w in a.windows if a.started_insn is None or w.start < a.started_insn]

    def longest(label, ws):
        if not ws:
            return None
        w = max(ws, key=lambda x: x.insns)
        where = w.outer or a.image.function(w.pc)
        inner = sorted((fn for fn in w.functions if fn != where), key=lambda fn: -w.functions[fn])
        calls = f" around {', '.join(short(fn) for fn in inner[:3])}" if inner else ""
        median = sorted(x.insns for x in ws)[len(ws) // 2]
        print(f"    {label:<42} {w.insns:6d}  (median {median:3d}) in {short(where)}{calls}")
        return {"insns": w.insns}

    figures["longest masked window"] = longest("longest while the scheduler runs", after)
    for woken in (0, 1, 2):
        longest(f"  in SysTick, {woken} woken", [w for w in after if w.frame and w.frame.vector == 15
                                                 and w.frame.wakes == woken])
    longest("  in PendSV", [w for w in after if w.frame and w.frame.vector == 14])
    longest("  in task code", [w for w in after if w.frame is None])
    if before:
        print(f"    start-up, until the first task: {len(before)} window(s), "
              f"longest {max(w.insns for w in before)}, last one {before[-1].insns} instructions "
              f"(from {short(a.image.function(before[-1].pc))} to {short(a.image.function(before[-1].end_pc))})")

    # Per command: output characters and the command line's own cost.
    print("  serial path:")
    sends = [(e[0], e[2]) for e in events if e[1] == "send"]
    answers = [e[0] for e in events if e[1] == "answered"]
    spans = []
    for idx, (stop, text) in enumerate(sends):
        end_stop = answers[idx + 1]
        begin = a.syncs[stop - 1] if stop >= 1 else 0
        end = a.syncs[end_stop - 1] if end_stop - 1 < len(a.syncs) else a.insns
        spans.append((text.strip(), begin, end))
    for text, begin, end in spans:
        sent = [k for k, t in enumerate(a.tx) if begin <= t < end]
        if text != "help" or len(sent) < 2:
            continue
        first, last = sent[0], sent[-1]
        chars = last - first
        per = (a.tx[last] - a.tx[first]) / chars
        per_cycles = (a.tx_cycles[last] - a.tx_cycles[first]) / chars
        print(f"    one output character, all-in ({text}: {len(sent)} characters)   {per:8.1f} instructions "
              f"{per_cycles:8.1f} cycles")
        figures["one output character"] = {"insns": per, "cycles": per_cycles}
        if args.profile and a.pcs is not None:
            profile(a, a.tx[first], a.tx[last], f"one output character ({text}, instructions per character)",
                    per=chars)
    lines = []
    spans_date = []
    for text, begin, end in spans:
        if text != "date":
            continue
        sent = [k for k, t in enumerate(a.tx) if begin <= t < end]
        if not sent:
            continue
        first, last = a.tx[sent[0]], a.tx[sent[-1]]
        idle = [s for s in a.syncs if s <= first]
        wakers = [f for f in a.frames if idle and f.start > idle[-1]]
        wake = min(wakers, key=lambda f: f.start) if wakers else None
        wake_insn = wake.start if wake else begin
        wake_cycles = wake.start_cycles if wake else 0
        rx_frames = [f for f in a.frames if f.rx > 0 and begin <= f.start < end]
        inside = [f for f in rx_frames if f.start >= wake_insn]
        insns = last - wake_insn - sum(f.insns for f in inside) + sum(f.insns for f in rx_frames)
        cycles = (a.tx_cycles[sent[-1]] - wake_cycles - sum(f.cycles for f in inside)
                  + sum(f.cycles for f in rx_frames))
        lines.append((insns, cycles))
        spans_date.append((wake_insn, last))
    s = stats([l[0] for l in lines])
    if s:
        c = stats([l[1] for l in lines])
        print(f"    command line `date` (receive, poll, dispatch, answer), {len(lines)} runs: "
              f"min {s[0]} / mean {s[1]:.1f} / max {s[2]} instructions, "
              f"min {c[0]} / mean {c[1]:.1f} / max {c[2]} cycles")
        figures["`date` line"] = {"insns": s[1], "cycles": c[1], "insns_max": s[2], "cycles_max": c[2]}
    if args.profile and a.pcs is not None and spans_date:
        begin, end = spans_date[-1]
        profile(a, begin, end, f"the last `date` line ({end - begin} instructions)")
    print(f"  session: {len(a.syncs)} idle passes, {a.insns} instructions, {a.cycles} cycles, "
          f"{len(output)} characters out")
    return figures
