"""Spectrum of a `tarvelo pq` analysis: current harmonic and interharmonic
groups at the point of connection in % of the base current, with each
standard's individual limits drawn as steps, and the voltage harmonics in %
of the fundamental. Usage: spectrum_plot.py HARMONICS.csv INTER.csv OUT.png TITLE"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def read(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split(",")
        rows = [line.rstrip("\n").split(",") for line in f if line.strip()]
    columns = {}
    for i, name in enumerate(header):
        columns[name] = np.array([float(r[i]) if r[i] != "" else np.nan for r in rows])
    return columns


def main(argv):
    harmonics, inter, out, title = argv[1], argv[2], argv[3], argv[4]
    h = read(harmonics)
    ih = read(inter)
    order = h["harmonic"]
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(12, 8), sharex=True,
                                      gridspec_kw={"height_ratios": [3, 2]})
    floor = 1e-4
    current = np.maximum(h["current_max [%]"], floor)
    top.bar(order[1:], current[1:], width=0.45, color="tab:blue", label="harmonic group (worst phase)")
    top.bar(ih["from harmonic"] + 0.5, np.maximum(ih["current_max [%]"], floor), width=0.25,
            color="tab:orange", label="interharmonic group")
    styles = ["-", "--", ":", "-."]
    colours = ["tab:red", "tab:green", "tab:purple", "tab:brown"]
    limits = [name for name in h if name.startswith("limit ")]
    for i, name in enumerate(limits):
        values = h[name]
        top.step(order, values, where="mid", linestyle=styles[i % 4], color=colours[i % 4], linewidth=1.5,
                 label=name[len("limit "):].replace(" [%]", "") + " individual limit")
    top.set_yscale("log")
    top.set_ylim(floor, 20.0)
    top.set_ylabel("current [% of base current]")
    top.grid(True, which="both", alpha=0.3)
    top.legend(loc="upper right", fontsize=8)
    top.set_title(title)

    voltage = np.maximum(h["voltage_max [%]"], floor)
    bottom.bar(order[1:], voltage[1:], width=0.45, color="tab:gray")
    bottom.set_yscale("log")
    bottom.set_ylim(floor, 20.0)
    bottom.set_ylabel("voltage [% of fundamental]")
    bottom.set_xlabel("harmonic order (fundamental 50 Hz; bars between orders: interharmonic groups)")
    bottom.grid(True, which="both", alpha=0.3)
    bottom.set_xlim(1, 51)
    fig.tight_layout()
    fig.savefig(out, dpi=110)


if __name__ == "__main__":
    main(sys.argv)
