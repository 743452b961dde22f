"""Overlay the same signals of several `tarvelo sim` runs in one figure.

usage: /usr/bin/python3 compare_runs.py OUTPUT.png SIGNALS FROM TO LABEL=RECORD.csv [LABEL=RECORD.csv ...]

SIGNALS is a comma-separated list of record columns, or "-" for the
default set; FROM and TO bound the time axis in seconds ("-" for the whole
run). One panel per signal, one colour per run (legend beside the first
panel, outside the traces), the unit of every signal on its axis. Exit
status 2 if a signal is in none of the records.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

# What a gain or grid comparison looks at first: the voltage the controller
# sees, the power it delivers, its current loops, the grid frequency. Names
# missing from the records are left out.
DEFAULT_SIGNALS = [
    "out_voltage_pu",
    "breaker_active_power",
    "breaker_reactive_power",
    "out_current_loop_d_feedback",
    "out_current_loop_q_feedback",
    "grid_frequency",
]

# Points per trace: enough for a 1920-pixel-wide figure; the extremes of
# every block are kept so that peaks stay visible.
MAX_POINTS = 6000


# Columns renamed for where they are measured: a record written before
# reads under the present names.
RENAMED = {"active_power": "breaker_active_power", "reactive_power": "breaker_reactive_power"}


def read_record(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    names, units = [], {}
    for h in header:
        name, _, unit = h.partition(" [")
        name = RENAMED.get(name, name)
        names.append(name)
        units[name] = unit.rstrip("]") if unit else "?"
    return {n: data[:, k] for k, n in enumerate(names)}, units


def thin(t, y):
    if len(t) <= MAX_POINTS:
        return t, y
    step = int(np.ceil(len(t) / (MAX_POINTS / 2)))
    blocks = len(t) // step
    tb = t[: blocks * step].reshape(blocks, step)
    yb = y[: blocks * step].reshape(blocks, step)
    lo, hi = yb.argmin(axis=1), yb.argmax(axis=1)
    first, second = np.minimum(lo, hi), np.maximum(lo, hi)
    rows = np.arange(blocks)
    tt = np.column_stack([tb[rows, first], tb[rows, second]]).ravel()
    yy = np.column_stack([yb[rows, first], yb[rows, second]]).ravel()
    return tt, yy


def constant(values):
    return len(values) == 0 or np.all(values == values[0])


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    output, signals, start, end = argv[1], argv[2], argv[3], argv[4]
    runs = []
    for run in argv[5:]:
        label, _, path = run.partition("=")
        try:
            rec, units = read_record(path)
        except (OSError, ValueError) as error:
            print(f"tarvelo compare: cannot read the record '{path}': {error}", file=sys.stderr)
            return 2
        if "time" not in rec or len(rec["time"]) == 0:
            print(f"tarvelo compare: '{path}' is not a simulator record (no time column or no rows)", file=sys.stderr)
            return 2
        runs.append((label, rec, units))
    # A span outside every record would draw empty axes and look like a result.
    first = min(rec["time"][0] for _, rec, _ in runs)
    last = max(rec["time"][-1] for _, rec, _ in runs)
    lo = first if start == "-" else float(start)
    hi = last if end == "-" else float(end)
    if not lo < hi:
        print(f"tarvelo compare: --from {lo:g} s is not before --to {hi:g} s", file=sys.stderr)
        return 2
    if hi < first or lo > last:
        print(f"tarvelo compare: {lo:g} to {hi:g} s is outside the records, which cover {first:g} to {last:g} s",
              file=sys.stderr)
        return 2
    if signals == "-":
        names = [n for n in DEFAULT_SIGNALS if any(n in rec for _, rec, _ in runs)]
        # A frequency that never moves says nothing.
        names = [n for n in names if n != "grid_frequency" or
                 not all(constant(rec[n]) for _, rec, _ in runs if n in rec)]
    else:
        names = [RENAMED.get(n, n) for n in signals.split(",") if n]
        missing = [n for n in names if not any(n in rec for _, rec, _ in runs)]
        if missing:
            available = sorted(set().union(*(rec.keys() for _, rec, _ in runs)) - {"time"})
            print(f"tarvelo compare: no record has {', '.join(missing)} (columns: {', '.join(available)})",
                  file=sys.stderr)
            return 2
    if not names:
        print("tarvelo compare: none of the default signals is in the records; choose with --signals", file=sys.stderr)
        return 2

    fig, axes = plt.subplots(len(names), 1, figsize=(13, 2.6 * len(names) + 0.8), sharex=True, squeeze=False)
    axes = axes[:, 0]
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for k, (label, rec, units) in enumerate(runs):
        t = rec["time"]
        keep = np.ones(len(t), dtype=bool)
        if start != "-":
            keep &= t >= float(start)
        if end != "-":
            keep &= t <= float(end)
        for ax, name in zip(axes, names):
            if name not in rec:
                continue
            tt, yy = thin(t[keep], rec[name][keep])
            ax.plot(tt, yy, color=colours[k % len(colours)], lw=0.9, label=label)
    for ax, name in zip(axes, names):
        unit = next((units[name] for _, rec, units in runs if name in units), "?")
        ax.set_ylabel(f"{name}\n[{unit}]", fontsize=8)
        ax.grid(True, lw=0.3)
    axes[0].legend(loc="upper left", bbox_to_anchor=(1.005, 1.0), fontsize=8, title="run", title_fontsize=8)
    axes[-1].set_xlabel("time [s]")
    fig.suptitle("comparison of " + ", ".join(label for label, _, _ in runs), fontsize=10)
    fig.tight_layout()
    try:
        fig.savefig(output, dpi=90)
    except OSError as error:
        print(f"tarvelo compare: cannot write '{output}': {error}", file=sys.stderr)
        return 2
    plt.close(fig)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
