"""Plots of one `tarvelo sim` run, from its CSV record.

usage: /usr/bin/python3 plot_run.py RECORD.csv OUTPUT_FOLDER [NAME:START:END ...]
       /usr/bin/python3 plot_run.py --wait
         (reads the same arguments, tab-separated, as one line from standard
         input: `tarvelo sim` starts the script before its run so that
         Python and matplotlib load while it simulates)

Writes overview.png (the whole run: voltage, P/Q, current references and
feedbacks, modulation peak, state and ride-through flags) and, for the
connection and for every window given as NAME:START:END (seconds), a zoom
with the three-phase waveforms: zoom_NAME.png.
"""
import multiprocessing
import sys

import matplotlib

if __name__ == "__main__":
    matplotlib.use("Agg")  # files only; the tarvelo package imports this module and keeps the user's backend
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def read_record(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    names = [h.split(" [")[0] for h in header]
    units = {h.split(" [")[0]: h.split(" [")[1].rstrip("]") for h in header}
    return {n: data[:, k] for k, n in enumerate(names)}, units


def label(name, units):
    return f"{name} [{units.get(name, '?')}]"


def plot_lines(ax, rec, units, names, scale=1.0, styles=None):
    shown = False
    for k, name in enumerate(names):
        if name in rec:
            style = styles[k] if styles else "-"
            ax.plot(rec["time"], rec[name] * scale, style, lw=0.8, label=name)
            shown = True
    if shown:
        ax.legend(loc="upper right", fontsize=7, ncol=2)
    ax.grid(True, lw=0.3)
    return shown


# The overview spans the whole run: this many points per line are plenty.
OVERVIEW_POINTS = 8000


def thin(rec):
    """Every k-th sample, except that the modulation peak keeps the largest
    value of each block so that clipping stays visible."""
    step = max(1, len(rec["time"]) // OVERVIEW_POINTS)
    if step == 1:
        return rec
    out = {k: v[::step] for k, v in rec.items()}
    names = [n for n in ("out_modulation_ref_a", "out_modulation_ref_b", "out_modulation_ref_c") if n in rec]
    if names:
        peak = np.max(np.abs(np.vstack([rec[n] for n in names])), axis=0)
        blocks = len(peak) // step
        thinned = peak[: blocks * step].reshape(blocks, step).max(axis=1)
        out["modulation_peak"] = np.concatenate([thinned, peak[blocks * step:][:1]])[: len(out["time"])]
    return out


def overview(rec, units, folder):
    fig = overview_figure(rec, units)
    fig.savefig(f"{folder}/overview.png", dpi=90)
    plt.close(fig)


def overview_figure(rec, units):
    """The overview as a matplotlib Figure (also what tarvelo's SimulationResult.plot() returns)."""
    rec = thin(rec)
    fig, axes = plt.subplots(6, 1, figsize=(12, 15), sharex=True)
    ax = axes[0]
    plot_lines(ax, rec, units, ["out_voltage_pu"])
    ax.set_ylabel("voltage [pu]")
    ax.set_title("positive-sequence grid voltage seen by the controller")

    ax = axes[1]
    plot_lines(ax, rec, units, ["active_power", "reactive_power"])
    if "out_active_power_ref" in rec:
        ax.plot(rec["time"], rec["out_active_power_ref"] / 1000.0, "k--", lw=0.8, label="out_active_power_ref / 1000")
        ax.legend(loc="upper right", fontsize=7, ncol=2)
    ax.set_ylabel("kW, kvar")
    ax.set_title("power at the point of connection (exported / delivered positive)")

    ax = axes[2]
    plot_lines(ax, rec, units, ["out_current_loop_d_ref", "out_current_loop_d_feedback",
                                "out_current_loop_q_ref", "out_current_loop_q_feedback"],
               styles=["-", ":", "-", ":"])
    ax.set_ylabel("A (base 2500)")
    ax.set_title("current loops: references and feedbacks")

    ax = axes[3]
    plot_lines(ax, rec, units, ["out_reactive_current_ref", "out_fault_reactive_ref", "out_neg_seq_current_ref"])
    ax.set_ylabel("A")
    ax.set_title("ride-through current references")

    ax = axes[4]
    names = [n for n in ("out_modulation_ref_a", "out_modulation_ref_b", "out_modulation_ref_c") if n in rec]
    if names:
        peak = rec.get("modulation_peak")
        if peak is None:
            peak = np.max(np.abs(np.vstack([rec[n] for n in names])), axis=0)
        ax.plot(rec["time"], peak, lw=0.8, label="largest |modulation reference|")
        ax.axhline(1.0, color="r", lw=0.6, ls="--")
        ax.legend(loc="upper right", fontsize=7)
    if "dc_voltage" in rec:
        ax2 = ax.twinx()
        ax2.plot(rec["time"], rec["dc_voltage"], "g", lw=0.6)
        ax2.set_ylabel("DC link [V]", color="g")
    ax.grid(True, lw=0.3)
    ax.set_ylabel("pu of Vdc/2")
    ax.set_title("modulation")

    ax = axes[5]
    if "state_inferred" in rec:
        ax.plot(rec["time"], rec["state_inferred"], "k", lw=1.0, label="state_inferred")
    offsets = {"out_connect_command": -1.0, "out_ride_through_mode": 1.0, "out_ride_through_active": 2.0,
               "out_hv_flag": 3.0, "out_any_fault": 4.0}
    for name, base in offsets.items():
        if name in rec:
            value = np.abs(rec[name]) if name == "out_connect_command" else rec[name]
            ax.step(rec["time"], 10 + 1.2 * base + value, where="post", lw=0.8, label=name)
    ax.legend(loc="upper left", fontsize=7, ncol=3)
    ax.grid(True, lw=0.3)
    ax.set_ylabel("state / flags (offset)")
    ax.set_title("inferred operating state (0 idle, 6 sync, 7 connecting, 8 running, 9 fault) and flags")
    axes[-1].set_xlabel("time [s]")
    fig.tight_layout()
    return fig


def zoom(rec, units, folder, name, start, end):
    t = rec["time"]
    keep = (t >= start) & (t <= end)
    if np.count_nonzero(keep) < 2:
        return
    part = {k: v[keep] for k, v in rec.items()}
    fig, axes = plt.subplots(5, 1, figsize=(12, 13), sharex=True)
    plot_lines(axes[0], part, units, ["grid_voltage_a", "grid_voltage_b", "grid_voltage_c"])
    axes[0].set_ylabel("V")
    axes[0].set_title("voltage at the point of connection")
    plot_lines(axes[1], part, units, ["converter_voltage_a", "converter_voltage_b", "converter_voltage_c"])
    axes[1].set_ylabel("V")
    axes[1].set_title("converter-side (capacitor node) voltage")
    plot_lines(axes[2], part, units, ["converter_current_a", "converter_current_b", "converter_current_c",
                                      "grid_current_a", "grid_current_b", "grid_current_c"],
               styles=["-", "-", "-", ":", ":", ":"])
    axes[2].set_ylabel("A")
    axes[2].set_title("converter (inductor) currents, solid; grid currents, dotted")
    plot_lines(axes[3], part, units, ["active_power", "reactive_power"])
    axes[3].set_ylabel("kW, kvar")
    axes[3].set_title("power at the point of connection")
    plot_lines(axes[4], part, units, ["out_modulation_ref_a", "out_modulation_ref_b", "out_modulation_ref_c"])
    axes[4].set_ylabel("pu")
    axes[4].set_title("modulation references")
    axes[-1].set_xlabel("time [s]")
    fig.suptitle(f"{name}: {start:.3f} to {end:.3f} s")
    fig.tight_layout()
    fig.savefig(f"{folder}/zoom_{name}.png", dpi=90)
    plt.close(fig)


def main(argv):
    if len(argv) == 2 and argv[1] == "--wait":
        line = sys.stdin.readline().rstrip("\n")
        if not line:
            return 0  # the run did not produce a record
        argv = [argv[0]] + line.split("\t")
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    rec, units = read_record(argv[1])
    folder = argv[2]
    jobs = [(overview, (rec, units, folder))]
    if "breaker_closed" in rec:
        closed = np.flatnonzero(np.diff(rec["breaker_closed"]) > 0)
        if closed.size:
            t0 = rec["time"][closed[0] + 1]
            jobs.append((zoom, (rec, units, folder, "connection", t0 - 0.06, t0 + 0.1)))
    for window in argv[3:]:
        name, start, end = window.rsplit(":", 2)
        jobs.append((zoom, (rec, units, folder, name, float(start), float(end))))
    # One process per figure: the record is read once and shared by fork.
    processes = [multiprocessing.get_context("fork").Process(target=f, args=a) for f, a in jobs]
    for p in processes:
        p.start()
    failed = 0
    for p in processes:
        p.join()
        failed += p.exitcode != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
