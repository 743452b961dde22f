"""Plots of one `tarvelo sim` run, from its record.

usage: /usr/bin/python3 plot_run.py RECORD OUTPUT_FOLDER [NAME:START:END ...]
       /usr/bin/python3 plot_run.py --wait
         (reads the same arguments, tab-separated, as one line from standard
         input: `tarvelo sim` starts the script before its run so that
         Python and matplotlib load while it simulates; RECORD "-" means
         that the rows follow on standard input, in binary)

RECORD is a .csv, .csv.gz or COMTRADE .cfg.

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
        # A title at a fixed height: placed automatically, matplotlib
        # measures every tick label of the panel for each one.
        with plt.rc_context({"axes.formatter.useoffset": False, "axes.titley": 1.0, "axes.titlepad": 5.0}):
            return draw(*args, **kwargs)
    wrapped.__name__, wrapped.__doc__ = draw.__name__, draw.__doc__
    return wrapped


try:
    read_record, decimate  # joined in front of this script by the build
except NameError:  # run from the source folder
    from run_records import decimate, read_record

# A PNG is 12 inches at 100 dpi: 1200 pixels wide, and every trace is thinned
# to two points per pixel column (the extremes of each), so that drawing
# costs the same for a long run as for a short one.
DPI = 100
WIDTH = 12.0
PIXELS = int(WIDTH * DPI)
FONT = 9  # pt, also the legends
# Quick PNG compression: a fifth of the encoding time for a little more size.
PNG = {"compress_level": 1}


def signal_labels(names, units, folder):
    """Legend labels with units from signals.tsv in `folder` (written by
    `tarvelo sim` from its signal table); the column names elsewhere."""
    labels = {}
    table = os.path.join(folder, "signals.tsv")
    if os.path.exists(table):
        with open(table) as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) >= 3:
                    labels[parts[0]] = parts[2]
    for n in names:
        labels.setdefault(n, f"{n} [{units.get(n, '?')}]" if units.get(n, "1") != "1" else n)
    return labels


def read_run(path):
    """A record file and the labels beside it."""
    rec, units = read_record(path)
    return rec, signal_labels(rec, units, os.path.dirname(os.path.abspath(path)))


def read_stream(stream, folder):
    """The rows `tarvelo sim` hands over: a header line of "name [unit]"
    columns, a line "ROWS COLUMNS", then the rows as float64 values."""
    header = stream.readline().decode().rstrip("\n").split(",")
    rows, columns = (int(v) for v in stream.readline().split())
    data = np.frombuffer(stream.read(rows * columns * 8), dtype=np.float64)
    if len(header) != columns or data.size != rows * columns:
        raise ValueError("the rows handed over are incomplete")
    data = data.reshape(rows, columns)
    names, units = [], {}
    for h in header:
        name, _, unit = h.partition(" [")
        names.append(name)
        units[name] = unit.rstrip("]")
    rec = {n: data[:, k] for k, n in enumerate(names)}
    return rec, signal_labels(names, units, folder)


# Said once in a panel's title, not again in each of its labels.
PLACES = [" through the breaker into the point of connection", " through the breaker towards the point of connection",
          " through the breaker at the point of connection", " at the point of connection"]


def legends(axes):
    """Each panel's legend below it, outside the traces: it never covers one,
    and its columns share the width of the figure."""
    room = (WIDTH - LEFT - RIGHT) * DPI
    for ax in axes:
        handles, labels = ax.get_legend_handles_labels()
        if not handles:
            continue
        if "point of connection" in ax.get_title():
            for place in PLACES:
                labels = [label.replace(place, "") for label in labels]
        # About 0.55 em a character; the line sample and padding besides.
        widest = max(len(label) for label in labels) * 0.55 * FONT * DPI / 72 + 60
        ncol = int(max(1, min(3, room // widest)))
        ax.legend(handles, labels, loc="upper left", bbox_to_anchor=(0.0, -0.04), fontsize=FONT, ncol=ncol,
                  borderaxespad=0.0, frameon=False, handlelength=2.5)


def line(ax, t, y, *args, **kwargs):
    """One path per trace, thinned to the figure's pixel columns."""
    tt, yy = decimate(t, y, PIXELS)
    return ax.plot(tt, yy, *args, **kwargs)


def plot_lines(ax, rec, labels, names, scale=1.0, styles=None):
    shown = False
    for k, name in enumerate(names):
        if name in rec:
            style = styles[k] if styles else "-"
            line(ax, rec["time"], rec[name] * scale, style, lw=0.9, label=labels[name])
            shown = True
    ax.grid(True, lw=0.3)
    return shown


def plot_flags(ax, rec, labels):
    """Each flag a step plot on a row of its own, named on the axis."""
    rows = [n for n in FLAG_COLUMNS if n in rec]
    for k, name in enumerate(rows):
        t, value = decimate(rec["time"], (np.abs(rec[name]) != 0).astype(float), PIXELS)
        ax.step(t, k + 0.8 * value, where="post", lw=0.9)
        ax.fill_between(t, k, k + 0.8 * value, step="post", alpha=0.25)
        # Named inside the panel, over the trace's left end: as tick labels
        # the long names would narrow every panel of the figure.
        ax.text(0.003, k + 0.4, labels[name], transform=ax.get_yaxis_transform(), fontsize=FONT, va="center",
                bbox={"facecolor": "white", "edgecolor": "none", "alpha": 0.8, "pad": 1.0})
    ax.set_yticks([])
    ax.set_ylim(-0.2, len(rows))
    ax.grid(True, axis="x", lw=0.3)
    ax.set_title("flags and fault bits (raised: filled)")


# Inches: panel height, the room between panels (title above, legend of up
# to two rows below) and the margins. Laid out by hand: matplotlib's own
# layout measures every tick label of every panel and costs as much as the
# drawing.
PANEL = 1.9
GAP = 1.2
LEFT, RIGHT, TOP, BOTTOM = 1.0, 0.75, 0.8, 0.6


def panels(heights):
    """A figure of stacked panels sharing the time axis, `heights` in panel units."""
    total = PANEL * sum(heights) + GAP * (len(heights) - 1) + TOP + BOTTOM
    fig, axes = plt.subplots(len(heights), 1, figsize=(WIDTH, total), sharex=True,
                             height_ratios=heights)
    fig.subplots_adjust(left=LEFT / WIDTH, right=1 - RIGHT / WIDTH, top=1 - TOP / total, bottom=BOTTOM / total,
                        hspace=GAP / (PANEL * sum(heights) / len(heights)))
    return fig, axes


def frequency_moves(rec):
    return "grid_frequency" in rec and np.ptp(rec["grid_frequency"]) > 0.01


def overview(rec, labels, folder):
    fig = overview_figure(rec, labels)
    fig.savefig(f"{folder}/overview.png", dpi=DPI, pil_kwargs=PNG)
    plt.close(fig)


@plain_numbers
def overview_figure(rec, labels):
    """The overview as a matplotlib Figure (also what tarvelo's SimulationResult.plot() returns)."""
    t = rec["time"]
    names = ["voltage", "frequency", "power", "reactive", "loops", "ride_through", "modulation", "state", "flags"]
    if not frequency_moves(rec):
        names.remove("frequency")
    fig, axes = panels([2.2 if p == "flags" else 1.0 for p in names])
    ax_of = dict(zip(names, axes))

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
        line(ax, t, rec["out_active_power_ref"] / 1000.0, "k--", lw=0.8,
                label=labels["out_active_power_ref"].replace("[W]", "/ 1000 [kW]"))
    ax.set_ylabel("kW, kvar")
    ax.set_title("fundamental power through the breaker into the point of connection "
                 "(exported / delivered positive)")

    ax = ax_of["reactive"]
    plot_lines(ax, rec, labels, ["poc_reactive_current", "poc_active_current"])
    if "out_reactive_current_ref" in rec:
        line(ax, t, -rec["out_reactive_current_ref"] / DQ_BASE, "k:", lw=0.9,
                label="controller's reactive current reference, -out 9 / 2500 A dq [pu]")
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
            line(ax, t, np.where(live, rec[name], np.nan), "-", color=color, lw=0.8, label=labels[name])
            line(ax, t, np.where(live, np.nan, rec[name]), "--", color=color, lw=0.8, alpha=0.45,
                    label=labels[name].split(":")[0] + ": held (not live) outside ride-through")
    ax.set_ylabel("A dq")
    ax.set_title("ride-through current references")

    ax = ax_of["modulation"]
    names = [n for n in ("out_modulation_ref_a", "out_modulation_ref_b", "out_modulation_ref_c") if n in rec]
    if names:
        peak = np.max(np.abs(np.vstack([rec[n] for n in names])), axis=0)
        line(ax, t, peak, lw=0.8, label="largest |modulation reference| [pu of Vdc/2]")
        ax.axhline(1.0, color="r", lw=0.6, ls="--")
    if "dc_voltage" in rec:
        # On a scale of its own, named in the legend (an axis label on the
        # right would sit under the legend).
        ax2 = ax.twinx()
        line(ax2, t, rec["dc_voltage"], "g", lw=0.6)
        ax2.tick_params(axis="y", colors="g", labelsize=FONT)
        ax.plot([], [], "g", lw=0.6, label=labels["dc_voltage"] + ", right scale")
    ax.grid(True, lw=0.3)
    ax.set_ylabel("pu of Vdc/2")
    ax.set_title("modulation")

    ax = ax_of["state"]
    if "state_inferred" in rec:
        ts, state = decimate(t, rec["state_inferred"], PIXELS)
        ax.step(ts, state, "k", where="post", lw=1.0, label=labels["state_inferred"])
    ax.set_yticks([0, 6, 7, 8, 9])
    ax.set_yticklabels(["0 idle", "6 sync", "7 connecting", "8 running", "9 fault"], fontsize=FONT)
    ax.grid(True, lw=0.3)
    ax.set_title("inferred operating state")

    plot_flags(ax_of["flags"], rec, labels)
    axes[-1].set_xlabel("time [s]")
    legends(axes)
    return fig


@plain_numbers
def zoom(rec, labels, folder, name, start, end):
    t = rec["time"]
    keep = (t >= start) & (t <= end)
    if np.count_nonzero(keep) < 2:
        return
    part = {k: v[keep] for k, v in rec.items()}
    faulted = any(n in part and np.any(part[n] != 0) for n in ("fault_current_a", "fault_current_b", "fault_current_c"))
    names = ["poc", "node", "currents", "rms", "rms_current", "sequence", "power", "modulation", "flags"]
    if faulted:
        names.insert(3, "fault")
    if frequency_moves(part):
        names.insert(names.index("power"), "frequency")
    fig, axes = panels([1.8 if p == "flags" else 1.0 for p in names])
    ax_of = dict(zip(names, axes))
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
    fig.suptitle(f"{name}: {start:.3f} to {end:.3f} s", fontsize=12, y=1 - 0.12 / fig.get_figheight())
    legends(axes)
    fig.savefig(f"{folder}/zoom_{name}.png", dpi=DPI, pil_kwargs=PNG)
    plt.close(fig)


def main(argv):
    if len(argv) == 2 and argv[1] == "--wait":
        line = sys.stdin.buffer.readline().decode().rstrip("\n")
        if not line:
            return 0  # the run did not produce a record
        argv = [argv[0]] + line.split("\t")
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[2]
    rec, labels = read_stream(sys.stdin.buffer, folder) if argv[1] == "-" else read_run(argv[1])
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
