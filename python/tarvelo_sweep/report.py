"""Tables, plots and the summary of a study's results database: pass/fail
and KPI heat maps over pairs of axes, KPI distributions for random studies,
the worst cases with the command that runs each alone, and CSV export."""
import csv
import html
import json
import math
import os
import sqlite3
import textwrap

from . import cases as cases_mod
from .study import DEFAULT_KPIS, toml_value

# KPIs where the smallest value is the worst; every other one, the largest.
LOWER_IS_WORSE = {"min_poc_voltage", "trip_time", "trip_delay"}

# What a time counts from, for the title of its heat map.
TIME_ORIGINS = {"trip_delay": "after the first event's start", "trip_time": "since the run's start",
                "active_power_recovery_time": "after the event's end",
                "active_power_recovery_90": "after the event's end"}
# What an empty cell of a KPI's map means: the KPI does not apply to its cases.
EMPTY_NOTES = {
    "reactive_current_error": "no dip or swell in the cell's cases (stated voltage within 0.9 to 1.1 pu)",
    "trip_time": "no trip", "trip_delay": "no trip",
    "active_power_recovery_time": "no active power before the event to recover",
    "active_power_recovery_90": "no active power before the event to recover",
}
EMPTY_NOTE = "no case of the cell gave a value"
# A cell whose worst case never came back (an infinite KPI): its own colour.
NEVER_COLOUR = "#000000"
NEVER_LABELS = {"active_power_recovery_time": "never recovered"}
EMPTY_COLOUR = "#ffffff"


def never_label(kpi):
    return NEVER_LABELS.get(kpi, "never")


def text_colour(rgb):
    """Black or white, whichever stands out more on a fill of (r, g, b) in
    0..1: white where the fill's relative luminance is below 0.179, where
    both contrast ratios are equal."""
    def linear(c):
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(float(c)) for c in rgb[:3])
    return "white" if 0.2126 * r + 0.7152 * g + 0.0722 * b < 0.179 else "black"


def _has_value(v):
    """A KPI value to draw: finite, or infinite (never)."""
    return isinstance(v, (int, float)) and not (isinstance(v, float) and math.isnan(v))


def _markdown_text(text):
    """Outside text (a study's description, a case's message) as Markdown
    shows it: HTML escaped, so a viewer renders no markup or script from it,
    control characters dropped, on one line."""
    text = "".join(ch if ch >= " " or ch == "\n" else " " for ch in str(text))
    return html.escape(text, quote=False).replace("\n", " ")


def _connect(path):
    from .database import check_sound, fault
    try:
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    except sqlite3.DatabaseError as e:
        raise fault(path, e, "opening it", "nothing was changed", "check the path") from None
    check_sound(db, path)
    return db


def load_tables(db_path, case_ids=None):
    """The database as lists of dicts: study, cases (with parameters, KPI
    values and criteria), KPI units."""
    db = _connect(db_path)
    study = dict(zip(("name", "description", "study_file", "scenario", "sampling", "axes"),
                     db.execute("SELECT name, description, study_file, scenario, sampling, axes FROM study").fetchone()))
    study["axes"] = json.loads(study["axes"])
    rows = {}
    for (case_id, index, status, outcome, message, exit_status, stderr_tail, wall, worker, parameters,
         overrides) in db.execute(
            "SELECT case_id, case_index, status, outcome, message, exit_status, stderr_tail, wall_seconds, worker, "
            "parameters, overrides FROM cases ORDER BY case_index"):
        if case_ids is not None and case_id not in case_ids:
            continue
        rows[case_id] = {"case_id": case_id, "case_index": index, "status": status, "outcome": outcome,
                         "message": message, "exit_status": exit_status, "stderr_tail": stderr_tail,
                         "wall_seconds": wall, "worker": worker, "parameters": json.loads(parameters),
                         "overrides": json.loads(overrides), "kpis": {}, "criteria": {}}
    units = {}
    for case_id, name, unit, value in db.execute("SELECT case_id, name, unit, value FROM kpis"):
        if case_id in rows:
            rows[case_id]["kpis"][name] = value
            units[name] = unit
    # A case whose active power never came back has no recovery time (NULL)
    # and counts the events apart: its recovery is drawn as "never".
    for row in rows.values():
        unrecovered = row["kpis"].get("active_power_unrecovered")
        if unrecovered is not None and unrecovered > 0:
            row["kpis"]["active_power_recovery_time"] = math.inf
    criteria_names = []
    for case_id, name, passed, value, unit, detail in db.execute(
            "SELECT case_id, name, passed, value, unit, detail FROM criteria ORDER BY rowid"):
        if case_id in rows:
            rows[case_id]["criteria"][name] = (bool(passed), value, unit)
            rows[case_id].setdefault("details", {})[name] = detail
            if name not in criteria_names:
                criteria_names.append(name)
    db.close()
    return study, list(rows.values()), units, criteria_names


def export_csv(db_path, out_path):
    """One row per case: identifiers, status, each axis, each KPI [unit],
    each criterion's pass and value [unit]. Returns the number of rows."""
    study, rows, units, criteria_names = load_tables(db_path)
    axis_keys = [a["key"] for a in study["axes"]]
    kpi_names = sorted(units)
    header = ["case_id", "case_index", "status", "outcome", "message", "exit_status", "wall_seconds [s]"]
    header += axis_keys
    header += [f"{k} [{units[k]}]" for k in kpi_names]
    criterion_units = {}
    for row in rows:
        for name, (_, _, unit) in row["criteria"].items():
            criterion_units.setdefault(name, unit)
    for name in criteria_names:
        header += [f"{name}: passed", f"{name}: value [{criterion_units.get(name, '')}]"]
    with open(out_path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow(header)
        for row in rows:
            line = [row["case_id"], row["case_index"], row["status"], row["outcome"] or "", row["message"],
                    "" if row["exit_status"] is None else row["exit_status"], _num(row["wall_seconds"])]
            line += [_num(row["parameters"].get(k)) if not isinstance(row["parameters"].get(k), str)
                     else row["parameters"][k] for k in axis_keys]
            line += [_num(row["kpis"].get(k)) for k in kpi_names]
            for name in criteria_names:
                passed, value, _ = row["criteria"].get(name, (None, None, None))
                line += ["" if passed is None else int(passed), _num(value)]
            writer.writerow(line)
    return len(rows)


def _num(v):
    if v is None:
        return ""
    if isinstance(v, float):
        return repr(v)
    return v


def _is_numeric_axis(rows, key):
    return all(isinstance(r["parameters"].get(key), (int, float)) and not isinstance(r["parameters"].get(key), bool)
               for r in rows)


def _bins(rows, key, n_bins):
    """Cells of an axis: its distinct values, or n_bins bins of a continuous
    (random) axis. Returns (values, value -> cell index); a bin's value is
    its middle."""
    values = [r["parameters"].get(key) for r in rows]
    distinct = sorted(set(values), key=lambda v: (isinstance(v, str), v if not isinstance(v, str) else 0, str(v)))
    if len(distinct) <= max(n_bins, 12) or not _is_numeric_axis(rows, key):
        index = {v: i for i, v in enumerate(distinct)}
        return distinct, lambda v: index[v]
    low, high = min(values), max(values)
    width = (high - low) / n_bins
    middles = [float(f"{low + (i + 0.5) * width:.4g}") for i in range(n_bins)]
    return middles, lambda v: min(int((v - low) / width), n_bins - 1)


def _label(v):
    if isinstance(v, float):
        return f"{v:.4g}"
    return str(v)


def _worst(values, kpi):
    values = [v for v in values if _has_value(v)]
    if not values:
        return float("nan")
    return min(values) if kpi in LOWER_IS_WORSE else max(values)


def heat_grid(rows, x_key, y_key, what, n_bins=8):
    """The cells of a heat map. what: "pass" (share of cases passing, over
    the other axes) or a KPI (its worst value over the other axes). Returns
    (x values, y values, z rows, one per y value); None where no case of
    the cell gave a value, infinity where its worst case never came (never
    recovered)."""
    x_values, x_of = _bins(rows, x_key, n_bins)
    y_values, y_of = _bins(rows, y_key, n_bins)
    cells = {}
    for r in rows:
        cell = (y_of(r["parameters"][y_key]), x_of(r["parameters"][x_key]))
        cells.setdefault(cell, []).append(r)
    z = [[None] * len(x_values) for _ in y_values]
    for (iy, ix), members in cells.items():
        if what == "pass":
            z[iy][ix] = sum(m["status"] == "ok" for m in members) / len(members)
        else:
            value = _worst([m["kpis"].get(what) for m in members], what)
            z[iy][ix] = None if math.isnan(value) else value
    return x_values, y_values, z


def kpi_title(what):
    """A KPI map's title: its worst over the other axes, and what a time counts from."""
    origin = f" ({TIME_ORIGINS[what]})" if what in TIME_ORIGINS else ""
    return f"{what}{origin}, {'lowest' if what in LOWER_IS_WORSE else 'highest'} over the other axes"


def heat_cells(z, what, fill):
    """How each cell is drawn: {"fill", "text", "text_colour"} per cell, rows
    per y value; fill(value) gives a finite value's (r, g, b) in 0..1. An
    empty cell has no text, a never cell the never colour and its label."""
    out = []
    for row in z:
        cells = []
        for v in row:
            if v is None:
                cells.append({"fill": EMPTY_COLOUR, "text": "", "text_colour": "black", "kind": "empty"})
            elif math.isinf(v):
                cells.append({"fill": NEVER_COLOUR, "text": "never", "text_colour": "white", "kind": "never"})
            else:
                rgb = fill(v)
                text = f"{100 * v:.0f}%" if what == "pass" else f"{v:.3g}"
                cells.append({"fill": "#%02x%02x%02x" % tuple(round(255 * c) for c in rgb[:3]), "text": text,
                              "text_colour": text_colour(rgb), "kind": "value"})
        out.append(cells)
    return out


def heatmap(rows, x_key, y_key, what, path, title_keys, units, n_bins=8):
    """Writes heat_grid()'s cells as a PNG: finite values on a colour scale
    with contrasting text, never cells in their own colour and empty cells
    with a legend entry each saying what they mean."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    from matplotlib.colors import ListedColormap, Normalize
    from matplotlib.patches import Patch

    x_values, y_values, z = heat_grid(rows, x_key, y_key, what, n_bins)
    x_labels, y_labels = [_label(v) for v in x_values], [_label(v) for v in y_values]
    finite = np.array([[v if v is not None and math.isfinite(v) else np.nan for v in row] for row in z], dtype=float)
    never = np.array([[v is not None and math.isinf(v) for v in row] for row in z], dtype=bool)
    empty = np.array([[v is None for v in row] for row in z], dtype=bool)
    fig, ax = plt.subplots(figsize=(max(6.0, 0.55 * len(x_labels) + 3), max(4.5, 0.4 * len(y_labels) + 3.0)))
    if what == "pass":
        cmap, norm = plt.get_cmap("RdYlGn"), Normalize(0.0, 1.0)
        label, title = "share of cases passing every criterion", "pass/fail"
    else:
        cmap = plt.get_cmap("viridis_r" if what in LOWER_IS_WORSE else "viridis")
        shown = finite[np.isfinite(finite)]
        low, high = (float(shown.min()), float(shown.max())) if shown.size else (0.0, 1.0)
        # One value alone sits mid-scale.
        spread = high - low if high > low else max(abs(low), 1.0) * 0.1
        norm = Normalize(low if high > low else low - spread, high if high > low else high + spread)
        label, title = f"{what} [{units.get(what, '')}]", kpi_title(what)
    image = ax.imshow(finite, origin="lower", aspect="auto", cmap=cmap, norm=norm)
    if never.any():
        ax.imshow(np.where(never, 1.0, np.nan), origin="lower", aspect="auto",
                  cmap=ListedColormap([NEVER_COLOUR]), vmin=0.0, vmax=1.0)
    bar = fig.colorbar(image, ax=ax)
    bar.set_label(label)
    if len(x_labels) * len(y_labels) <= 400:
        cells = heat_cells(z, what, lambda v: cmap(norm(v)))
        for iy, row in enumerate(cells):
            for ix, cell in enumerate(row):
                if cell["text"]:
                    ax.text(ix, iy, cell["text"], ha="center", va="center", fontsize=7, color=cell["text_colour"])
    handles = []
    if never.any():
        handles.append(Patch(facecolor=NEVER_COLOUR, edgecolor="black", label=never_label(what)))
    if empty.any():
        handles.append(Patch(facecolor=EMPTY_COLOUR, edgecolor="black",
                             label="empty: " + (EMPTY_NOTES.get(what, EMPTY_NOTE) if what != "pass" else EMPTY_NOTE)))
    ax.set_xticks(range(len(x_labels)), x_labels, rotation=45, ha="right", fontsize=8)
    ax.set_yticks(range(len(y_labels)), y_labels, fontsize=8)
    ax.set_xlabel(title_keys.get(x_key, x_key))
    ax.set_ylabel(title_keys.get(y_key, y_key))
    ax.set_title(textwrap.fill(title, 70), fontsize=10)
    # The legend below the map, clear of its tick labels.
    if handles:
        fig.legend(handles=handles, loc="lower center", ncol=len(handles), fontsize=9, frameon=False)
        fig.tight_layout(rect=(0.0, 0.07, 1.0, 1.0))
    else:
        fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return [h.get_label() for h in handles]


def distributions(rows, kpis, units, path):
    """Histograms of KPIs over the cases that produced them."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shown = [k for k in kpis if any(_finite(r["kpis"].get(k)) for r in rows)]
    if not shown:
        return False
    fig, axes = plt.subplots(len(shown), 1, figsize=(7, 2.2 * len(shown) + 0.5), squeeze=False)
    for ax, kpi in zip(axes[:, 0], shown):
        values = [r["kpis"][kpi] for r in rows if _finite(r["kpis"].get(kpi))]
        ax.hist(values, bins=min(40, max(5, len(values) // 5)), color="tab:blue", alpha=0.8)
        ax.set_xlabel(f"{kpi} [{units.get(kpi, '')}]")
        ax.set_ylabel("cases")
        undefined = len(rows) - len(values)
        ax.set_title(f"{kpi}: {len(values)} cases" + (f" ({undefined} without a value)" if undefined else ""),
                     fontsize=9)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def _finite(v):
    return isinstance(v, (int, float)) and math.isfinite(v)


def _rank(row, worst_by):
    """Sort key: errors and time-outs first, then most failed criteria, then the KPI's worst."""
    status_rank = {"error": 0, "timeout": 0, "failed": 1, "ok": 2}[row["status"]]
    failed = sum(not passed for passed, _, _ in row["criteria"].values())
    value = row["kpis"].get(worst_by)
    if value is None or value != value:
        badness = float("-inf")
    else:
        badness = -value if worst_by in LOWER_IS_WORSE else value
    return (status_rank, -failed, -badness)


def report_settings(db_path, study, keys):
    """The study's [report] table with its defaults: (KPIs drawn, bins of a
    random axis, worst_by, worst_count, axis pairs of the heat maps)."""
    settings = study.report if study is not None else json.loads(_study_report(db_path))
    pairs = settings.get("heatmaps")
    if pairs is None:
        pairs = [[keys[i], keys[j]] for i in range(len(keys)) for j in range(i + 1, len(keys))][:6]
    return (list(settings.get("kpis", DEFAULT_KPIS)), int(settings.get("bins", 8)),
            settings.get("worst_by", "peak_converter_current_pu"), int(settings.get("worst_count", 10)), pairs)


def worst_cases(rows, worst_by, worst_count):
    """Errors and time-outs, then the most failed criteria, then the worst
    of worst_by; only cases that did not pass, unless every case passed."""
    worst = sorted(rows, key=lambda r: _rank(r, worst_by))[:worst_count]
    return [r for r in worst if r["status"] != "ok"] or worst


def write_report(db_path, study=None, case_ids=None, output=None):
    """Draws the plots and writes summary.md next to the database (or into
    output). Returns the summary's path."""
    info, rows, units, criteria_names = load_tables(db_path, set(case_ids) if case_ids is not None else None)
    output = output or os.path.dirname(os.path.abspath(db_path))
    os.makedirs(output, exist_ok=True)
    axes = info["axes"]
    titles = {a["key"]: a["label"] for a in axes}
    keys = [a["key"] for a in axes]
    kpis, n_bins, worst_by, worst_count, pairs = report_settings(db_path, study, keys)
    figures = []
    measured = [r for r in rows if r["status"] in ("ok", "failed")]
    if rows and len(keys) >= 2:
        for x_key, y_key in pairs:
            stem = f"heatmap_{_short(x_key)}__{_short(y_key)}"
            name = f"{stem}__pass.png"
            heatmap(rows, x_key, y_key, "pass", os.path.join(output, name), titles, units, n_bins)
            figures.append(name)
            for kpi in kpis:
                if measured and any(_has_value(r["kpis"].get(kpi)) for r in measured):
                    name = f"{stem}__{kpi}.png"
                    heatmap(measured, x_key, y_key, kpi, os.path.join(output, name), titles, units, n_bins)
                    figures.append(name)
    random_study = info["sampling"] == "latin_hypercube" or any(a["kind"] == "random" for a in axes)
    if random_study and measured and distributions(measured, kpis, units, os.path.join(output, "distributions.png")):
        figures.append("distributions.png")

    counts = {s: sum(r["status"] == s for r in rows) for s in ("ok", "failed", "error", "timeout")}
    lines = [f"# Study {info['name']}", ""]
    if info["description"]:
        lines += [_markdown_text(info["description"]), ""]
    lines += [f"- study file: `{info['study_file']}`", f"- base scenario: `{info['scenario']}`",
              f"- sampling: {info['sampling']}; axes: " + ", ".join(f"`{k}`" for k in keys),
              f"- cases: {len(rows)}: {counts['ok']} ok, {counts['failed']} failed, {counts['error']} errors, "
              f"{counts['timeout']} timed out", f"- database: `{os.path.abspath(db_path)}`", ""]
    if criteria_names:
        lines += ["## Criteria", "", "| criterion | cases checked | failed |", "|---|---|---|"]
        for name in criteria_names:
            checked = [r for r in rows if name in r["criteria"]]
            failed = sum(not r["criteria"][name][0] for r in checked)
            lines.append(f"| {name} | {len(checked)} | {failed} |")
        lines.append("")
    if measured:
        lines += ["## KPIs over the cases that ran", "", "| KPI | unit | min | max | cases with a value |",
                  "|---|---|---|---|---|"]
        for kpi in sorted(units):
            values = [r["kpis"].get(kpi) for r in measured if r["kpis"].get(kpi) is not None]
            if values:
                lines.append(f"| {kpi} | {units[kpi]} | {min(values):.6g} | {max(values):.6g} | {len(values)} |")
        lines.append("")
    worst = worst_cases(rows, worst_by, worst_count)
    lines += [f"## Worst cases (errors, then most failed criteria, then {worst_by})", ""]
    reproduce_dir = os.path.join(output, "reproduce")
    os.makedirs(reproduce_dir, exist_ok=True)
    for r in worst:
        case = cases_mod.Case(index=r["case_index"], case_id=r["case_id"], parameters=r["parameters"],
                              overrides=[tuple(o) for o in r["overrides"]])
        shown = ", ".join(f"{k} = {toml_value(v)}" for k, v in r["parameters"].items())
        failed = [n for n, (passed, _, _) in r["criteria"].items() if not passed]
        lines.append(f"- case {r['case_index']} (`{r['case_id']}`): **{r['status']}** — {shown}")
        if r["message"]:
            lines.append(f"  - {_markdown_text(r['message'])}")
        for name in failed:
            lines.append(f"  - failed: {name}: {_markdown_text(r['details'][name])}")
        if r["kpis"].get(worst_by) is not None:
            lines.append(f"  - {worst_by} = {r['kpis'][worst_by]:.6g} {units.get(worst_by, '')}")
        command = cases_mod.reproduce_command(_StudyRef(info), case)
        lines.append(f"  - run alone: `{command}`")
        with open(os.path.join(reproduce_dir, f"case-{r['case_id']}.sh"), "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n# Runs one case of study " + info["name"] + " alone.\n" + command + "\n")
    lines.append("")
    if figures:
        lines += ["## Figures", ""] + [f"![{name}]({name})" for name in figures] + [""]
    path = os.path.join(output, "summary.md")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return path


class _StudyRef:
    """What reproduce_command needs of a study, from the database."""

    def __init__(self, info):
        self.scenario = info["scenario"]
        self.name = info["name"]


def _study_report(db_path):
    """The [report] table of the study as the database keeps it."""
    import tomllib
    db = _connect(db_path)
    text = db.execute("SELECT study_text FROM study").fetchone()[0]
    db.close()
    return json.dumps(tomllib.loads(text).get("report", {}))


def _short(key):
    return key.replace(".", "_")
