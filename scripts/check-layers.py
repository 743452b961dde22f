#!/usr/bin/python3
"""Checks the floor plan of the controller's sources (src/).

Every folder of src/ belongs to one layer; a file may include headers of its
own layer and of the layers below it, and the public tables of include/
from anywhere, but never a header of a higher layer. Folders of one layer
may include each other: the subsystems read one another's blocks, in the
order the scheduler gives. Every source file also has a header of its own
name, so an operation is found where its file is (the entry points are
declared by the public header instead).

Usage: check-layers.py [--graph] [SRC_DIR]   (default: src/ beside scripts/)
--graph prints the folder-level include graph with each arrow's layers.
Exit status 0 when the plan holds, 1 with one line per fault otherwise.
"""
import pathlib
import re
import sys

# The layers, lowest first: the one place where the order is written down.
LAYERS = [
    ("ground", ["numeric"]),            # primitives, sine/cosine, conversions
    ("shared values", ["shared"]),      # the record all instances share
    ("measurement", ["measure"]),       # scaled measurements, PLL, sequences
    ("subsystems", ["control", "power", "protection", "ridethrough", "sequence"]),
    ("frame", ["frame"]),               # controller record, scheduler, I/O vectors
    ("host", ["host"]),                 # entry points, traces, state image
]

# Sources whose declarations live in a public header of include/.
DECLARED_PUBLICLY = {"host/entry_points.cpp": "tarvelo/tarvelo_dll.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def layer_of(folder):
    for index, (_, folders) in enumerate(LAYERS):
        if folder in folders:
            return index
    return None


def main(argv):
    show_graph = "--graph" in argv
    args = [a for a in argv if a != "--graph"]
    src = pathlib.Path(args[0]) if args else pathlib.Path(__file__).resolve().parent.parent / "src"
    include_root = src.parent / "include"
    faults = []
    arrows = {}
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    if not files:
        print(f"check-layers: no sources under {src}", file=sys.stderr)
        return 1
    for path in files:
        relative = path.relative_to(src)
        if len(relative.parts) != 2:
            faults.append(f"{relative}: sources live one folder deep in src/")
            continue
        folder = relative.parts[0]
        here = layer_of(folder)
        if here is None:
            faults.append(f"{relative}: folder '{folder}' belongs to no layer (add it to LAYERS)")
            continue
        if path.suffix == ".cpp" and not path.with_suffix(".h").exists():
            public = DECLARED_PUBLICLY.get(relative.as_posix())
            if public is None or not (include_root / public).exists():
                faults.append(f"{relative}: no header {relative.with_suffix('.h')}")
        text = path.read_text(encoding="utf-8")
        for number, target in ((text.count("\n", 0, m.start()) + 1, m.group(1))
                               for m in INCLUDE.finditer(text)):
            parts = target.split("/")
            if parts[0] == "tarvelo" and (include_root / target).exists():
                continue  # the public tables and interface
            if len(parts) != 2 or not (src / target).exists():
                faults.append(f"{relative}:{number}: \"{target}\" is not a header of src/ "
                              "or include/tarvelo/")
                continue
            to_folder = parts[0]
            there = layer_of(to_folder)
            if to_folder != folder:
                arrows.setdefault((folder, to_folder), []).append(f"{relative}:{number}")
            if there is not None and there > here:
                faults.append(f"{relative}:{number}: includes \"{target}\": layer "
                              f"'{LAYERS[here][0]}' may not include the higher layer "
                              f"'{LAYERS[there][0]}'")
    if show_graph:
        for (a, b), where in sorted(arrows.items()):
            la, lb = layer_of(a), layer_of(b)
            direction = "up!" if lb is not None and la is not None and lb > la else (
                "same layer" if la == lb else "down")
            print(f"{a:12} -> {b:12} {len(where):3} include(s)  {direction}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} fault(s); layer order, lowest first: "
              + " < ".join(name for name, _ in LAYERS), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
