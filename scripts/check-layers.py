#!/usr/bin/python3
"""Checks the floor plan of the repository: the controller's sources (src/),
the simulator's folders (sim/) and the tools around them.

Every folder of src/ belongs to one layer; a file may include headers of its
own layer and of the layers below it, and the public tables of include/
from anywhere, but never a header of a higher layer. Folders of one layer
may include each other: the subsystems read one another's blocks, in the
order the scheduler gives. Every source file also has a header of its own
name, so an operation is found where its file is (the entry points are
declared by the public header instead).

The same rule holds over the whole tree, with the order declared in
TREE_LAYERS (and, inside sim/, in SIM_LAYERS): the public tables, the
controller, the host loader, the simulator, the adapters, the programs, the
tests, and the harnesses that time and fuzz them. A tool never includes a
header of a higher layer, nor one of another folder of its own layer.

Usage: check-layers.py [--graph] [SRC_DIR]   (default: src/ beside scripts/)
The tree checked is the folder holding SRC_DIR.
--graph prints the folder-level include graph with each arrow's layers.
Exit status 0 when the plan holds, 1 with one line per fault otherwise.
"""
import pathlib
import re
import subprocess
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

# The tree's layers, lowest first. A folder pattern "*/tests" is the tests of
# any folder; a file belongs to the first pattern its path starts with, the
# most specific first (see place_of).
TREE_LAYERS = [
    ("public tables", ["include"]),
    ("controller", ["src"]),            # its own order: LAYERS
    ("host loader", ["loader"]),
    ("simulator", ["sim"]),             # its own order: SIM_LAYERS
    ("adapters", ["cigre", "fmi"]),     # IEEE/CIGRE model, FMUs
    ("programs", ["cli", "python/src", "win"]),
    ("tests", ["tests", "*/tests"]),
    ("harnesses", ["bench", "fuzz", "python/bench", "scripts"]),
]

# The simulator's folders, lowest first; folders of one layer stand side by
# side and include nothing of each other.
SIM_LAYERS = [
    ("common", ["sim/common"]),         # TOML reader, quantities, embedded files
    ("standards", ["sim/gridcode", "sim/pq"]),  # grid codes, harmonic limits
    ("plant", ["sim/plant", "sim/network"]),  # the plant model; the network in phase quantities
    ("record", ["sim/record"]),         # what a step records, the signal catalogue
    ("scenario", ["sim/scenario"]),     # scenarios: reading, writing, built-ins
    ("run", ["sim/run"]),               # the closed loop and its outputs
    ("report", ["sim/report"]),         # results and report data
    ("studies", ["sim/scan", "sim/validation"]),  # admittance scan, model validation
]

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def layer_of(folder):
    for index, (_, folders) in enumerate(LAYERS):
        if folder in folders:
            return index
    return None


def tree_files(root):
    """The tracked C/C++ files under root (every one outside build folders
    when root is no git checkout)."""
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True,
                                check=True).stdout.decode("utf-8", "replace").split("\0")
        return sorted(root / name for name in listed
                      if name.endswith(SOURCE_SUFFIXES) and (root / name).is_file())
    except (OSError, subprocess.CalledProcessError):
        skipped = {".git", "out", "sim-out", "check-out", "sweep-out"}
        return sorted(p for p in root.rglob("*") if p.suffix in SOURCE_SUFFIXES
                      and not any(part in skipped or part.startswith("build")
                                  for part in p.relative_to(root).parts[:-1]))


def place_of(relative):
    """(tree layer index, layer name, folder) of a path relative to the
    root; the folder is the most specific pattern it matches."""
    posix = relative.as_posix()
    best = None
    for index, (name, folders) in enumerate(TREE_LAYERS):
        for folder in folders:
            if folder.startswith("*/"):
                tail = folder[2:]
                parts = relative.parts
                matched = next((("/".join(parts[:k + 1])) for k in range(1, len(parts) - 1)
                                if parts[k] == tail), None)
            else:
                matched = folder if posix.startswith(folder + "/") else None
            if matched is not None and (best is None or len(matched) > len(best[2])):
                best = (index, name, matched)
    if best is not None and best[1] == "simulator":
        for index, (name, folders) in enumerate(SIM_LAYERS):
            for folder in folders:
                if posix.startswith(folder + "/"):
                    return (best[0] + index / 100.0, "simulator " + name, folder)
        return None
    return best


def resolve(root, path, target, by_suffix):
    """The repository file an include names: beside the includer, else the
    one tracked file whose path ends with it (the includer's top folder
    first). None for headers outside the tree (generated, system)."""
    beside = path.parent / target
    if beside.is_file():
        return beside.resolve().relative_to(root.resolve())
    candidates = by_suffix.get(target.split("/")[-1], [])
    matches = [c for c in candidates if c.as_posix() == target
               or c.as_posix().endswith("/" + target)]
    if len(matches) > 1:
        top = path.relative_to(root).parts[0]
        own = [m for m in matches if m.parts[0] == top]
        matches = own if own else [m for m in matches if m.as_posix() == target
                                   or m.as_posix().endswith(("src/" + target, "sim/" + target,
                                                             "include/" + target))]
    return matches[0] if len(matches) == 1 else None


def check_tree(root, show_graph):
    """Faults of includes that run upward between the tree's folders."""
    files = [p for p in tree_files(root)]
    relatives = [p.relative_to(root) for p in files]
    by_suffix = {}
    for relative in relatives:
        by_suffix.setdefault(relative.name, []).append(relative)
    faults = []
    arrows = {}
    for path, relative in zip(files, relatives):
        here = place_of(relative)
        if here is None:
            if relative.parts[0] == "sim":
                faults.append(f"{relative}: folder '{relative.parent.as_posix()}' belongs to no "
                              "layer (add it to SIM_LAYERS)")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, target in ((text.count("\n", 0, m.start()) + 1, m.group(1))
                               for m in INCLUDE.finditer(text)):
            found = resolve(root, path, target, by_suffix)
            if found is None:
                continue
            there = place_of(found)
            if there is None or there[2] == here[2]:
                continue
            arrows.setdefault((here[2], there[2]), []).append(f"{relative}:{number}")
            if there[0] > here[0]:
                faults.append(f"{relative}:{number}: includes \"{found}\": '{here[1]}' may not "
                              f"include the higher layer '{there[1]}'")
            elif there[0] == here[0] and there[1] != "tests":
                faults.append(f"{relative}:{number}: includes \"{found}\": '{here[2]}' and "
                              f"'{there[2]}' are side by side in the layer '{here[1]}'")
    if show_graph:
        for (a, b), where in sorted(arrows.items()):
            print(f"{a:14} -> {b:14} {len(where):3} include(s)")
    return faults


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
    tree_faults = check_tree(src.parent, show_graph)
    for fault in faults + tree_faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} fault(s) in src/; layer order, lowest first: "
              + " < ".join(name for name, _ in LAYERS), file=sys.stderr)
    if tree_faults:
        print(f"check-layers: {len(tree_faults)} fault(s) in the tree; layer order, lowest "
              "first: " + " < ".join(name for name, _ in TREE_LAYERS) + "; inside sim/: "
              + " < ".join(name for name, _ in SIM_LAYERS), file=sys.stderr)
    return 1 if faults or tree_faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
