#!/usr/bin/python3
"""The side-by-side table of two benchmark runs (insncount.py --json): each path in instructions and
cycles, and the ratio of the first to the second in cycles (below 1: the first is cheaper).

    compare.py ours.json peer.json
"""
import json
import sys

PATHS = ["PendSV", "SysTick, 0 woken", "SysTick, 1 woken", "UART0 receive, per byte",
         "UART0 interrupt, transmitting", "longest masked window", "one output character", "`date` line"]


def cell(record, key):
    return f"{record[key]:9.1f}" if record and key in record else f"{'-':>9}"


def table(ours, peer):
    lines = [f"  {'path':<32} {ours['label'][:21]:>21} {peer['label'][:21]:>21}   ratio",
             f"  {'':<32} {'insns':>9} {'cycles':>11} {'insns':>9} {'cycles':>11}   (cycles)"]
    for path in PATHS:
        a, b = ours.get(path), peer.get(path)
        if not a and not b:
            continue
        key = "cycles" if (a and "cycles" in a and b and "cycles" in b) else "insns"
        ratio = f"{a[key] / b[key]:5.2f}" if a and b and b.get(key) else "    -"
        if key == "insns" and a and b:
            ratio += " (insns)"
        lines.append(f"  {path:<32} {cell(a, 'insns')} {cell(a, 'cycles'):>11} {cell(b, 'insns')} "
                     f"{cell(b, 'cycles'):>11}   {ratio}")
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        ours = json.load(f)
    with open(argv[2], encoding="utf-8") as f:
        peer = json.load(f)
    print(f"Side by side, same machine and session tool: {ours['label']} against {peer['label']}")
    print(table(ours, peer))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
