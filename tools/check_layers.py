#!/usr/bin/env python3
"""The subsystems of src/ and the order they stand in: a file may include headers of its own
subsystem and of the subsystems below it, never of one above it or beside it. So the include graph
between subsystems has no cycle.

    tools/check_layers.py [SRC_DIR]          check; exit 1 and list every include that breaks the order
    tools/check_layers.py --graph [SRC_DIR]  print which subsystems each subsystem includes
"""
import os
import re
import sys

# Lowest first. base: the shared vocabulary, the records of the position and of the settings in
# force; console: the platform layer (terminal, files, text, clock, the orderly end of the run).
LAYERS = ["base", "console", "pieces", "problem", "rules", "search", "analysis", "save", "frame", "editor"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
# The program's entry point chooses the run mode, so it stands above every layer (the editor too):
# it lives at the top of src/, in no subsystem.
ENTRY_POINTS = {"main.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"')


def includes(src):
    for directory, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src)
            subsystem = relative.split(os.sep)[0]
            with open(path, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if match:
                        yield relative, number, subsystem, match.group(1), match.group(1) + "/" + match.group(2)


def main(argv):
    graph = "--graph" in argv
    args = [a for a in argv if a != "--graph"]
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    edges = {}
    faults = []
    for relative, number, subsystem, target, header in includes(src):
        if relative in ENTRY_POINTS:
            continue
        if subsystem not in RANK:
            faults.append(f"{relative}: subsystem '{subsystem}' has no place in the layer order")
            continue
        if target == subsystem:
            continue
        edges.setdefault(subsystem, set()).add(target)
        if target not in RANK or RANK[target] >= RANK[subsystem]:
            faults.append(f"{relative}:{number}: {subsystem} includes {header}, which is not below it")
    if graph:
        for subsystem in sorted(edges, key=lambda s: RANK.get(s, 99)):
            below = sorted(edges[subsystem], key=lambda s: RANK.get(s, 99))
            print(f"{subsystem} -> {' '.join(below)}")
        return 0
    if faults:
        print("layer order " + " < ".join(LAYERS) + " broken:")
        for fault in faults:
            print("  " + fault)
        return 1
    print("layers: every include goes to its own subsystem or one below it")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
