#!/usr/bin/python3
"""Draws the single-line diagram of the network with a step-up transformer
(sim/network/grid_network.h) for docs/simulator.md.

Usage: /usr/bin/python3 sim/plot/single_line_diagram.py OUT.png
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Circle, Rectangle  # noqa: E402


def main(argv):
    if len(argv) != 2:
        print("usage: single_line_diagram.py OUT.png", file=sys.stderr)
        return 2
    fig, ax = plt.subplots(figsize=(13, 3.6))
    ax.set_xlim(0, 22)
    ax.set_ylim(-1.4, 2.8)
    ax.set_aspect("equal")
    ax.axis("off")
    y = 1.0
    ax.plot([1.2, 20.2], [y, y], color="black", lw=1.5)

    def box(x, w, label, below):
        ax.add_patch(Rectangle((x, y - 0.3), w, 0.6, facecolor="white", edgecolor="black",
                               zorder=3))
        ax.text(x + w / 2, y, label, ha="center", va="center", fontsize=9, zorder=4)
        ax.text(x + w / 2, y - 0.55, below, ha="center", va="top", fontsize=8)

    def node(x, label, high=False):
        ax.plot([x], [y], "o", color="black", ms=5, zorder=5)
        ax.text(x, y + (1.05 if high else 0.45), label, ha="center", va="bottom", fontsize=8)

    def fault(x, label):
        ax.plot([x, x], [y, y - 0.7], color="firebrick", lw=1.2)
        ax.text(x, y - 0.8, "\u26a1", ha="center", va="top", color="firebrick", fontsize=11)
        ax.text(x, y - 1.25, label, ha="center", va="top", fontsize=7, color="firebrick")

    box(0.2, 1.6, "bridge", "3 voltages,\nfloating midpoint")
    box(2.6, 1.6, "L_f, R_f", "filter inductor")
    node(4.8, "LV filter node\n(R_d + C to floating star)", high=True)
    box(5.8, 1.2, "breaker", "")
    node(7.6, "LV terminals")
    fault(7.6, "fault: LV terminals")
    ax.add_patch(Circle((9.0, y), 0.45, facecolor="white", edgecolor="black", lw=1.2, zorder=3))
    ax.add_patch(Circle((9.6, y), 0.45, fill=False, edgecolor="black", lw=1.2, zorder=4))
    ax.text(9.3, y + 1.25, "step-up transformer\nDyn11 / Dyn1 / YNd11 / YNd1 / YNyn0\n"
            "z_sc, X/R, i_m, p_0", ha="center", va="bottom", fontsize=7)
    node(11.0, "point of connection\n(MV side)")
    fault(11.0, "fault: connection")
    box(12.0, 2.0, "f Z_grid", "")
    node(15.0, "along the grid", high=True)
    fault(15.0, "fault: fraction f")
    box(16.0, 2.0, "(1 - f) Z_grid", "SCR, X/R at the PoC")
    ax.add_patch(Circle((19.7, y), 0.45, facecolor="white", edgecolor="black", lw=1.2, zorder=3))
    ax.text(19.7, y, "~", ha="center", va="center", fontsize=14, zorder=4)
    ax.text(19.7, y - 0.6, "source: harmonics,\nneg./zero sequence", ha="center", va="top",
            fontsize=7)
    ax.plot([20.15, 20.9], [y, y], color="black", lw=1.2)
    ax.plot([20.9, 20.9], [y, y - 1.2], color="black", lw=1.2)
    ax.text(21.2, y - 1.3, "neutral:\nsolid / R / isolated", ha="center", va="top", fontsize=7)
    fig.savefig(argv[1], dpi=110, bbox_inches="tight")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
