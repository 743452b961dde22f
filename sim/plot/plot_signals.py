"""Chosen signals of one or several `tarvelo sim` runs in one figure
(`tarvelo plot` and `tarvelo compare`).

usage: /usr/bin/python3 plot_signals.py COMMAND OUTPUT SIGNALS FROM TO UNITS LABEL=RECORD [LABEL=RECORD ...]
       < signal table (name, unit, legend label, per-unit base; tab-separated)

COMMAND names the program's command in messages ("plot" or "compare").
OUTPUT ends in .png, .svg or .pdf. SIGNALS is a comma-separated list of
record columns and shell-style patterns (poc_voltage_*), or "-" for the
meter's quantities at the point of connection; FROM and TO bound the time
axis in seconds ("-" for the whole run); UNITS is "si" or "pu" (values over
their base from the signal table; signals without a base stay in SI).
RECORD is a .csv, .csv.gz or COMTRADE .cfg. One panel per signal, one colour
per run, the unit of every signal on its axis. Exit status 2 on an input
fault, with a one-line message.
"""
import difflib
import fnmatch
import sys

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
except ImportError:
    sys.stderr.write("the plots need Debian's python3-numpy and python3-matplotlib\n")
    sys.exit(3)

try:
    read_record, decimate, RecordError, RENAMED  # joined in front of this script by the build
except NameError:  # run from the source folder
    from run_records import RENAMED, RecordError, decimate, read_record

# What the meter at the point of connection shows: the connection's voltage,
# the power and current delivered there, and its frequency if it moves.
DEFAULT_SIGNALS = [
    "poc_voltage_pos",
    "poc_voltage_neg",
    "poc_active_power",
    "poc_reactive_power",
    "poc_reactive_current",
    "poc_frequency",
]
DPI = 100
WIDTH = 12.0  # inches: 1200 pixels
# An SVG keeps its text as text: searchable, and smaller than outlines.
plt.rcParams["svg.fonttype"] = "none"


class InputFault(Exception):
    pass


def read_signal_table(stream):
    """name -> (unit, label, per-unit base or None)."""
    table = {}
    for line in stream:
        parts = line.rstrip("\n").split("\t")
        if len(parts) >= 4:
            base = float(parts[3]) if parts[3] else None
            table[parts[0]] = (parts[1], parts[2], base)
    return table


def choose_signals(requested, available, command):
    """Names and patterns in the order given, each match once."""
    names = []
    for item in requested:
        item = RENAMED.get(item, item)
        matches = [n for n in available if fnmatch.fnmatchcase(n, item)] if any(c in item for c in "*?[") \
            else [item] if item in available else []
        if not matches:
            close = difflib.get_close_matches(item, available, n=4, cutoff=0.6)
            hint = f"; close names: {', '.join(close)}" if close else "; see `tarvelo sim --list-signals`"
            raise InputFault(f"tarvelo {command}: no record has a signal '{item}'{hint}")
        names += [n for n in matches if n not in names]
    return names


def moves(runs, name):
    return any(name in rec and np.ptp(rec[name]) > 1e-3 for _, rec, _ in runs)


def draw(output, names, runs, lo, hi, per_unit, table):
    fig, axes = plt.subplots(len(names), 1, figsize=(WIDTH, 1.9 * len(names) + 1.2), sharex=True, squeeze=False)
    axes = axes[:, 0]
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    pixels = int(WIDTH * DPI)
    for k, (label, rec, units) in enumerate(runs):
        t = rec["time"]
        keep = (t >= lo) & (t <= hi)
        for ax, name in zip(axes, names):
            if name in rec:
                base = table.get(name, (None, None, None))[2] if per_unit else None
                tt, yy = decimate(t[keep], rec[name][keep] / (base or 1.0), pixels)
                ax.plot(tt, yy, color=colours[k % len(colours)], lw=1.0, label=label)
    for ax, name in zip(axes, names):
        unit = next(units[name] for _, rec, units in runs if name in units)
        if per_unit and table.get(name, (None, None, None))[2]:
            unit = "pu"
        ax.set_ylabel(f"{name}\n[{unit}]", fontsize=9)
        ax.tick_params(labelsize=9)
        ax.grid(True, lw=0.3)
    if len(runs) > 1:
        axes[0].legend(loc="lower left", bbox_to_anchor=(0.0, 1.02), ncol=min(len(runs), 6), fontsize=10,
                       title="run", title_fontsize=10, borderaxespad=0.0)
    else:
        axes[0].set_title(runs[0][0], fontsize=11, loc="left")
    axes[-1].set_xlabel("time [s]", fontsize=10)
    axes[-1].set_xlim(lo, hi)
    fig.tight_layout()
    try:
        fig.savefig(output, dpi=DPI)
    except (OSError, ValueError) as error:
        raise InputFault(f"cannot write '{output}': {error}") from None
    plt.close(fig)


def main(argv, stdin):
    if len(argv) < 8:
        print(__doc__, file=sys.stderr)
        return 2
    command, output, signals, start, end, units_wanted = argv[1:7]
    table = read_signal_table(stdin)
    try:
        runs = []
        for run in argv[7:]:
            label, _, path = run.partition("=")
            try:
                rec, units = read_record(path)
            except (OSError, RecordError) as error:
                raise InputFault(f"cannot read the record '{path}': {str(error).splitlines()[0]}") from None
            runs.append((label, rec, units))
        # A span outside every record would draw empty axes and look like a result.
        first = min(rec["time"][0] for _, rec, _ in runs)
        last = max(rec["time"][-1] for _, rec, _ in runs)
        lo = first if start == "-" else float(start)
        hi = last if end == "-" else float(end)
        if not lo < hi:
            raise InputFault(f"--from {lo:g} s is not before --to {hi:g} s")
        if hi < first or lo > last:
            raise InputFault(f"{lo:g} to {hi:g} s is outside the records, which cover {first:g} to {last:g} s")
        available = []
        for _, rec, _ in runs:
            available += [n for n in rec if n != "time" and n not in available]
        if signals == "-":
            names = [n for n in DEFAULT_SIGNALS if n in available and (n != "poc_frequency" or moves(runs, n))]
            if not names:
                raise InputFault("none of the meter's quantities (poc_*) is in the records; choose with --signals")
        else:
            names = choose_signals([s for s in signals.split(",") if s], available, command)
        draw(output, names, runs, lo, hi, units_wanted == "pu", table)
    except InputFault as fault:
        text = str(fault)
        print(text if text.startswith("tarvelo ") else f"tarvelo {command}: {text}", file=sys.stderr)
        return 2
    except (MemoryError, RuntimeError, ValueError, OverflowError) as error:
        print(f"tarvelo {command}: drawing '{output}' failed, nothing was written: "
              f"{str(error).splitlines()[0] if str(error) else type(error).__name__}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv, sys.stdin))
