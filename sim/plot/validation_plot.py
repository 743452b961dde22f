#!/usr/bin/python3
"""Plots of a model validation: measured against simulated active and
reactive power and current, and the measured voltage, with the windows the
errors were judged in shaded; for an unbalanced record also the
negative-sequence active and reactive current.

usage: /usr/bin/python3 validation_plot.py FOLDER
Reads FOLDER/validation_series.csv (and validation.json: balanced or not);
writes FOLDER/validation.png.
"""
import csv
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

QUANTITIES = [
    ("active_power", "active power [pu]"),
    ("reactive_power", "reactive power [pu]"),
    ("active_current", "active current [pu]"),
    ("reactive_current", "reactive current [pu]"),
]
NEGATIVE = [
    ("negative_active_current", "neg.-seq. active current [pu]"),
    ("negative_reactive_current", "neg.-seq. reactive current [pu]"),
]
SHADES = {
    "pre_fault": "#e8f0fe",
    "fault_transient": "#fde2e1",
    "fault_steady": "#fbc4c0",
    "post_fault_transient": "#fff1cc",
    "post_fault_steady": "#e6f4ea",
}


def main(folder):
    with open(os.path.join(folder, "validation_series.csv"), newline="") as handle:
        rows = list(csv.DictReader(handle))
    time = [float(r["time [s]"]) for r in rows]
    windows = []  # (name, start, end)
    for t, r in zip(time, rows):
        name = r["window"]
        if windows and windows[-1][0] == name:
            windows[-1][2] = t
        elif name:
            windows.append([name, t, t])
    panels = [("voltage", "positive-sequence voltage [pu]")] + QUANTITIES
    try:
        with open(os.path.join(folder, "validation.json"), encoding="utf-8") as handle:
            unbalanced = bool(json.load(handle).get("unbalanced"))
    except (OSError, ValueError):
        unbalanced = False
    if unbalanced and NEGATIVE[0][0] + "_measured [pu]" in rows[0]:
        panels += NEGATIVE
    fig, axes = plt.subplots(len(panels), 1, figsize=(10, 2.4 * len(panels)), sharex=True)
    for axis, (key, label) in zip(axes, panels):
        for name, start, end in windows:
            axis.axvspan(start, end, color=SHADES.get(name, "#eeeeee"), lw=0)
        if key == "voltage":
            axis.plot(time, [float(r["voltage_measured [pu]"]) for r in rows], "k", lw=1,
                      label="measured")
        else:
            axis.plot(time, [float(r[key + "_measured [pu]"]) for r in rows], "k", lw=1,
                      label="measured")
            axis.plot(time, [float(r[key + "_simulated [pu]"]) for r in rows], "C3--", lw=1,
                      label="simulated")
        axis.set_ylabel(label)
        axis.grid(True, alpha=0.3)
    axes[1].legend(loc="lower left")
    for name, start, end in windows:
        axes[0].text(0.5 * (start + end), 1.02, name.replace("_", " "), ha="center",
                     va="bottom", fontsize=7, transform=axes[0].get_xaxis_transform())
    axes[-1].set_xlabel("time from the record's first sample [s]")
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "validation.png"), dpi=110)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
