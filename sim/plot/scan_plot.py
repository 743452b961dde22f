#!/usr/bin/python3
"""Plots of an admittance scan: Bode of each matrix element, the passivity
bands and, when a grid was given, the Nyquist plot of the loop's eigenloci
with the unit circle.

usage: /usr/bin/python3 scan_plot.py FOLDER [dq|sequence] [loop|noloop]
Reads FOLDER/admittance.csv (and FOLDER/loop.csv); writes bode_dq.png,
bode_sequence.png, passivity.png and nyquist.png there.
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def read_table(path):
    with open(path, newline="") as handle:
        rows = list(csv.DictReader(handle))
    return rows


def column(rows, name):
    return np.array([float(r[name]) if r[name] != "" else np.nan for r in rows])


def bode(rows, names, frequency, title, path):
    f = column(rows, frequency)
    fig, axes = plt.subplots(2, 1, figsize=(9, 7), sharex=True)
    for name in names:
        axes[0].loglog(f, column(rows, name + "_magnitude_S"), label=name)
        axes[1].semilogx(f, column(rows, name + "_phase_deg"), label=name)
    axes[0].set_ylabel("magnitude [S]")
    axes[1].set_ylabel("phase [deg]")
    axes[1].set_yticks(range(-180, 181, 90))
    axes[1].set_xlabel(frequency.replace("_Hz", "") .replace("_", " ") + " [Hz]")
    axes[0].set_title(title)
    for ax in axes:
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(loc="best", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def passivity(rows, path):
    f = column(rows, "frequency_Hz")
    h = column(rows, "hermitian_min_eigenvalue_S")
    fig, ax = plt.subplots(figsize=(9, 4))
    ax.semilogx(f, h, color="k", label="smallest eigenvalue of (Y + Y^H)/2")
    ax.axhline(0.0, color="grey", lw=0.8)
    negative = h < 0
    ax.fill_between(f, 0, 1, where=negative, color="tab:red", alpha=0.2,
                    transform=ax.get_xaxis_transform(), label="not passive")
    ax.set_xlabel("frame frequency (dq) [Hz]")
    ax.set_ylabel("eigenvalue [S]")
    ax.set_title("passivity of the converter admittance (dq frame)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(loc="best", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def nyquist(path_in, path):
    rows = read_table(path_in)
    fig, ax = plt.subplots(figsize=(7, 7))
    t = np.linspace(0, 2 * np.pi, 361)
    ax.plot(np.cos(t), np.sin(t), color="grey", lw=0.8, label="unit circle")
    ax.plot([-1], [0], "rx", ms=10, label="-1")
    for k, colour in ((1, "tab:blue"), (2, "tab:orange")):
        re = column(rows, "locus%d_real" % k)
        im = column(rows, "locus%d_imag" % k)
        ax.plot(re, im, color=colour, label="eigenlocus %d, f > 0" % k)
        ax.plot(re, -im, color=colour, ls=":", label="mirror, f < 0")
    ax.set_xlim(-3, 3)
    ax.set_ylim(-3, 3)
    ax.set_aspect("equal")
    ax.set_xlabel("real")
    ax.set_ylabel("imaginary")
    ax.set_title("generalised Nyquist: eigenvalues of Zg Y")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = argv[1]
    loop = len(argv) > 3 and argv[3] == "loop"
    table = os.path.join(folder, "admittance.csv")
    try:
        rows = read_table(table)
    except OSError as error:
        print("scan_plot: cannot read %s: %s" % (table, error.strerror), file=sys.stderr)
        return 1
    bode(rows, ["Ydd", "Ydq", "Yqd", "Yqq"], "frequency_Hz",
         "admittance at the connection, dq frame", os.path.join(folder, "bode_dq.png"))
    bode(rows, ["Ypp", "Ypn", "Ynp", "Ynn"], "sequence_frequency_Hz",
         "admittance at the connection, sequence frame (Ypn: mirror at f - 2 f1)",
         os.path.join(folder, "bode_sequence.png"))
    passivity(rows, os.path.join(folder, "passivity.png"))
    if loop:
        nyquist(os.path.join(folder, "loop.csv"), os.path.join(folder, "nyquist.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
