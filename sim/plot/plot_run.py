"""Plots of one `tarvelo sim` run, from its CSV record.

usage: /usr/bin/python3 plot_run.py RECORD.csv OUTPUT_FOLDER [NAME:START:END ...]
       /usr/bin/python3 plot_run.py --wait
         (reads the same arguments, tab-separated, as one line from standard
         input: `tarvelo sim` starts the script before its run so that
         Python and matplotlib load while it simulates)

Writes overview.png (the whole run: voltages and sequence components at the
point of connection, frequency when it moves, power, the measured reactive
current beside the controller's reference, current loops, ride-through
references, modulation, and the state, flags and fault bits as step plots)
and, for the connection and for every window given as NAME:START:END
(seconds), a zoom with the three-phase waveforms and one-cycle RMS values:
zoom_NAME.png.

Legend labels and units come from signals.tsv beside the record (written by
`tarvelo sim` from its signal table); without it the column names are used.
"""
import multiprocessing
import os
import sys

import matplotlib

if __name__ == "__main__":
    matplotlib.use("Agg")  # files only; the tarvelo package imports this module and keeps the user's backend
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

# The controller's currents are power-invariant dq amperes; 2500 A dq is the
# rated current, as 1 pu of the meter's currents (2041 A phase peak) is.
DQ_BASE = 2500.0
FLAG_COLUMNS = ["breaker_closed", "bridge_blocked", "out_connect_command", "out_ride_through_mode",
                "out_ride_through_active", "out_hv_flag", "out_any_fault", "fault_over_voltage",
                "fault_under_voltage", "fault_over_frequency", "fault_under_frequency"]


def plain_numbers(draw):
    """Axis numbers written out: an offset such as "+3.983e2" above a panel
    collides with its title and makes the reader add it up. Applied per
    figure, so a notebook's own settings stay as they are."""
    def wrapped(*args, **kwargs):
        with plt.rc_context({"axes.formatter.useoffset": False}):
            return draw(*args, **kwargs)
    wrapped.__name__, wrapped.__doc__ = draw.__name__, draw.__doc__
    return wrapped


# Columns renamed for where they are measured: a record written before
# reads under the present names.
RENAMED = {"active_power": "breaker_active_power", "reactive_power": "breaker_reactive_power"}


def read_record(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    header = [RENAMED.get(h.split(" [")[0], h.split(" [")[0]) + h[len(h.split(" [")[0]):] for h in header]
    names = [h.split(" [")[0] for h in header]
    units = {h.split(" [")[0]: h.split(" [")[1].rstrip("]") for h in header}
    labels = {}
    table = os.path.join(os.path.dirname(os.path.abspath(path)), "signals.tsv")
    if os.path.exists(table):
        with open(table) as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) == 3:
                    labels[parts[0]] = parts[2]
    for n in names:
        labels.setdefault(n, f"{n} [{units.get(n, '?')}]" if units.get(n, "1") != "1" else n)
    return {n: data[:, k] for k, n in enumerate(names)}, labels


def legend(ax, ncol=1):
    """Outside the axes, on the right: it never covers a trace."""
    if ax.get_legend_handles_labels()[0]:
        ax.legend(loc="upper left", bbox_to_anchor=(1.045, 1.0), fontsize=7, ncol=ncol, borderaxespad=0.0)


def plot_lines(ax, rec, labels, names, scale=1.0, styles=None):
    shown = False
    for k, name in enumerate(names):
        if name in rec:
            style = styles[k] if styles else "-"
            ax.plot(rec["time"], rec[name] * scale, style, lw=0.8, label=labels[name])
            shown = True
    legend(ax)
    ax.grid(True, lw=0.3)
    return shown


def plot_flags(ax, rec, labels):
    """Each flag a step plot on a row of its own, named on the axis."""
    rows = [n for n in FLAG_COLUMNS if n in rec]
    for k, name in enumerate(rows):
        value = np.abs(rec[name]) != 0
        ax.step(rec["time"], k + 0.8 * value, where="post", lw=0.9)
        ax.fill_between(rec["time"], k, k + 0.8 * value, step="post", alpha=0.25)
    ax.set_yticks([k + 0.4 for k in range(len(rows))])
    ax.set_yticklabels([labels[n] for n in rows], fontsize=7)
    ax.set_ylim(-0.2, len(rows))
    ax.grid(True, axis="x", lw=0.3)
    ax.set_title("flags and fault bits (raised: filled)")


def frequency_moves(rec):
    return "grid_frequency" in rec and np.ptp(rec["grid_frequency"]) > 0.01


# The overview spans the whole run: this many points per line are plenty.
OVERVIEW_POINTS = 8000


def thin(rec):
    """Every k-th sample, except that the modulation peak keeps the largest
    value of each block so that clipping stays visible, and a flag keeps
    any raised value of its block so that short pulses stay visible."""
    step = max(1, len(rec["time"]) // OVERVIEW_POINTS)
    if step == 1:
        return rec
    out = {k: v[::step] for k, v in rec.items()}
    n = len(out["time"])

    def block_max(values):
        blocks = len(values) // step
        head = values[: blocks * step].reshape(blocks, step).max(axis=1)
        return np.concatenate([head, values[blocks * step:][:1]])[:n]

    names = [n for n in ("out_modulation_ref_a", "out_modulation_ref_b", "out_modulation_ref_c") if n in rec]
    if names:
        out["modulation_peak"] = block_max(np.max(np.abs(np.vstack([rec[n] for n in names])), axis=0))
    for name in FLAG_COLUMNS:
        if name in rec:
            out[name] = block_max(np.abs(rec[name]))
    return out


def overview(rec, labels, folder):
    fig = overview_figure(rec, labels)
    fig.savefig(f"{folder}/overview.png", dpi=80)
    plt.close(fig)


@plain_numbers
def overview_figure(rec, labels):
    """The overview as a matplotlib Figure (also what tarvelo's SimulationResult.plot() returns)."""
    rec = thin(rec)
    t = rec["time"]
    panels = ["voltage", "frequency", "power", "reactive", "loops", "ride_through", "modulation", "state", "flags"]
    if not frequency_moves(rec):
        panels.remove("frequency")
    heights = [2.2 if p == "flags" else 1.0 for p in panels]
    fig, axes = plt.subplots(len(panels), 1, figsize=(15, 2.3 * sum(heights) + 1), sharex=True,
                             gridspec_kw={"height_ratios": heights})
    ax_of = dict(zip(panels, axes))

    ax = ax_of["voltage"]
    plot_lines(ax, rec, labels, ["poc_voltage_pos", "poc_voltage_neg", "out_voltage_pu"], styles=["-", "-", ":"])
    ax.set_ylabel("pu of 690 V")
    ax.set_title("voltage at the point of connection: measured sequence components (one-cycle DFT) "
                 "and the controller's own reading (dotted)")

    if "frequency" in ax_of:
        ax = ax_of["frequency"]
        plot_lines(ax, rec, labels, ["grid_frequency", "poc_frequency"], styles=["--", "-"])
        ax.set_ylabel("Hz")
        ax.set_title("frequency: grid source (dashed) and measured at the point of connection")

    ax = ax_of["power"]
    plot_lines(ax, rec, labels, ["poc_active_power", "poc_reactive_power"])
    if "out_active_power_ref" in rec:
        ax.plot(t, rec["out_active_power_ref"] / 1000.0, "k--", lw=0.8,
                label=labels["out_active_power_ref"].replace("[W]", "/ 1000 [kW]"))
        legend(ax)
    ax.set_ylabel("kW, kvar")
    ax.set_title("fundamental power through the breaker into the point of connection "
                 "(exported / delivered positive)")

    ax = ax_of["reactive"]
    plot_lines(ax, rec, labels, ["poc_reactive_current", "poc_active_current"])
    if "out_reactive_current_ref" in rec:
        ax.plot(t, -rec["out_reactive_current_ref"] / DQ_BASE, "k:", lw=0.9,
                label="controller's reactive current reference, -out 9 / 2500 A dq [pu]")
        legend(ax)
    ax.set_ylabel("pu of rated current")
    ax.set_title("current at the point of connection against the controller's reference "
                 "(delivered reactive positive)")

    ax = ax_of["loops"]
    plot_lines(ax, rec, labels, ["out_current_loop_d_ref", "out_current_loop_d_feedback",
                                 "out_current_loop_q_ref", "out_current_loop_q_feedback"],
               styles=["-", ":", "-", ":"])
    ax.set_ylabel("A dq (2500 = rated)")
    ax.set_title("current loops: references and feedbacks (controller's power-invariant dq amperes)")

    ax = ax_of["ride_through"]
    plot_lines(ax, rec, labels, ["out_reactive_current_ref"])
    live = rec["out_ride_through_active"] != 0 if "out_ride_through_active" in rec else np.ones_like(t, bool)
    for name, color in (("out_fault_reactive_ref", "tab:orange"), ("out_neg_seq_current_ref", "tab:green")):
        if name in rec:
            # Written only in ride-through: outside it the value is the last
            # one of the previous sag, held, and drawn dashed and pale.
            ax.plot(t, np.where(live, rec[name], np.nan), "-", color=color, lw=0.8, label=labels[name])
            ax.plot(t, np.where(live, np.nan, rec[name]), "--", color=color, lw=0.8, alpha=0.45,
                    label=labels[name].split(":")[0] + ": held (not live) outside ride-through")
    legend(ax)
    ax.set_ylabel("A dq")
    ax.set_title("ride-through current references")

    ax = ax_of["modulation"]
    names = [n for n in ("out_modulation_ref_a", "out_modulation_ref_b", "out_modulation_ref_c") if n in rec]
    if names:
        peak = rec.get("modulation_peak")
        if peak is None:
            peak = np.max(np.abs(np.vstack([rec[n] for n in names])), axis=0)
        ax.plot(t, peak, lw=0.8, label="largest |modulation reference| [pu of Vdc/2]")
        ax.axhline(1.0, color="r", lw=0.6, ls="--")
    if "dc_voltage" in rec:
        # On a scale of its own, named in the legend (an axis label on the
        # right would sit under the legend).
        ax2 = ax.twinx()
        ax2.plot(t, rec["dc_voltage"], "g", lw=0.6)
        ax2.tick_params(axis="y", colors="g", labelsize=7)
        ax.plot([], [], "g", lw=0.6, label=labels["dc_voltage"] + ", right scale")
    legend(ax)
    ax.grid(True, lw=0.3)
    ax.set_ylabel("pu of Vdc/2")
    ax.set_title("modulation")

    ax = ax_of["state"]
    if "state_inferred" in rec:
        ax.step(t, rec["state_inferred"], "k", where="post", lw=1.0, label=labels["state_inferred"])
    legend(ax)
    ax.set_yticks([0, 6, 7, 8, 9])
    ax.set_yticklabels(["0 idle", "6 sync", "7 connecting", "8 running", "9 fault"], fontsize=7)
    ax.grid(True, lw=0.3)
    ax.set_title("inferred operating state")

    plot_flags(ax_of["flags"], rec, labels)
    axes[-1].set_xlabel("time [s]")
    fig.tight_layout()
    return fig


@plain_numbers
def zoom(rec, labels, folder, name, start, end):
    t = rec["time"]
    keep = (t >= start) & (t <= end)
    if np.count_nonzero(keep) < 2:
        return
    part = {k: v[keep] for k, v in rec.items()}
    faulted = any(n in part and np.any(part[n] != 0) for n in ("fault_current_a", "fault_current_b", "fault_current_c"))
    panels = ["poc", "node", "currents", "rms", "rms_current", "sequence", "power", "modulation", "flags"]
    if faulted:
        panels.insert(3, "fault")
    if frequency_moves(part):
        panels.insert(panels.index("power"), "frequency")
    heights = [1.8 if p == "flags" else 1.0 for p in panels]
    fig, axes = plt.subplots(len(panels), 1, figsize=(15, 2.2 * sum(heights) + 1), sharex=True,
                             gridspec_kw={"height_ratios": heights})
    ax_of = dict(zip(panels, axes))
    plot_lines(ax_of["poc"], part, labels, ["grid_voltage_a", "grid_voltage_b", "grid_voltage_c"])
    ax_of["poc"].set_ylabel("V")
    ax_of["poc"].set_title("voltage at the point of connection, phase to star point")
    plot_lines(ax_of["node"], part, labels, ["converter_voltage_a", "converter_voltage_b", "converter_voltage_c"])
    ax_of["node"].set_ylabel("V")
    ax_of["node"].set_title("converter-side (capacitor node) voltage")
    plot_lines(ax_of["currents"], part, labels, ["converter_current_a", "converter_current_b", "converter_current_c",
                                                 "breaker_current_a", "breaker_current_b", "breaker_current_c"],
               styles=["-", "-", "-", ":", ":", ":"])
    ax_of["currents"].set_ylabel("A (instantaneous)")
    ax_of["currents"].set_title("converter (filter inductor) currents, solid; breaker currents, dotted")
    if faulted:
        plot_lines(ax_of["fault"], part, labels, ["fault_current_a", "fault_current_b", "fault_current_c",
                                                  "grid_impedance_current_a", "grid_impedance_current_b",
                                                  "grid_impedance_current_c"], styles=["-", "-", "-", ":", ":", ":"])
        ax_of["fault"].set_ylabel("A (instantaneous)")
        ax_of["fault"].set_title("fault branch currents, solid; grid impedance currents, dotted")
    plot_lines(ax_of["rms"], part, labels, ["poc_voltage_rms_a", "poc_voltage_rms_b", "poc_voltage_rms_c"])
    ax_of["rms"].set_ylabel("V RMS")
    ax_of["rms"].set_title("one-cycle RMS voltage at the point of connection, phase to star point")
    plot_lines(ax_of["rms_current"], part, labels, ["poc_current_rms_a", "poc_current_rms_b", "poc_current_rms_c"])
    ax_of["rms_current"].set_ylabel("A RMS")
    ax_of["rms_current"].set_title("one-cycle RMS breaker current (rated 1443 A RMS)")
    plot_lines(ax_of["sequence"], part, labels, ["poc_voltage_pos", "poc_voltage_neg", "poc_current_pos",
                                                 "poc_current_neg", "poc_reactive_current"],
               styles=["-", "-", "--", "--", ":"])
    ax_of["sequence"].set_ylabel("pu")
    ax_of["sequence"].set_title("sequence components at the point of connection (one-cycle DFT)")
    if "frequency" in ax_of:
        plot_lines(ax_of["frequency"], part, labels, ["grid_frequency", "poc_frequency"], styles=["--", "-"])
        ax_of["frequency"].set_ylabel("Hz")
        ax_of["frequency"].set_title("frequency: grid source (dashed), measured at the point of connection")
    plot_lines(ax_of["power"], part, labels, ["poc_active_power", "poc_reactive_power", "breaker_active_power",
                                              "breaker_reactive_power"], styles=["-", "-", ":", ":"])
    ax_of["power"].set_ylabel("kW, kvar")
    ax_of["power"].set_title("power through the breaker into the point of connection: "
                             "fundamental (solid), instantaneous (dotted)")
    plot_lines(ax_of["modulation"], part, labels, ["out_modulation_ref_a", "out_modulation_ref_b",
                                                   "out_modulation_ref_c"])
    ax_of["modulation"].set_ylabel("pu")
    ax_of["modulation"].set_title("modulation references")
    plot_flags(ax_of["flags"], part, labels)
    axes[-1].set_xlabel("time [s]")
    fig.suptitle(f"{name}: {start:.3f} to {end:.3f} s", fontsize=11)
    fig.tight_layout(rect=(0, 0, 1, 0.985))
    fig.savefig(f"{folder}/zoom_{name}.png", dpi=80)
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
    rec, labels = read_record(argv[1])
    folder = argv[2]
    jobs = [(overview, (rec, labels, folder))]
    if "breaker_closed" in rec:
        closed = np.flatnonzero(np.diff(rec["breaker_closed"]) > 0)
        if closed.size:
            t0 = rec["time"][closed[0] + 1]
            jobs.append((zoom, (rec, labels, folder, "connection", t0 - 0.06, t0 + 0.1)))
    for window in argv[3:]:
        name, start, end = window.rsplit(":", 2)
        jobs.append((zoom, (rec, labels, folder, name, float(start), float(end))))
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
