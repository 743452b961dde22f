"""What a study's heat maps say: the KPIs of a case (times counted from
their event, the reactive current only where a dip asks for it), the worst
of each cell with "never" kept apart from "no value", text that stands out
from its cell, and a legend saying what a never cell and an empty cell
mean, in the PNG and in the report page's SVG."""
import json
import math
import os
import subprocess
import sys

import pytest

from conftest import SOURCE
from tarvelo_sweep import report

sys.path.insert(0, os.path.join(SOURCE, "report"))
import tarvelo_report  # noqa: E402

INF = float("inf")


def row(scr, depth, status="ok", **kpis):
    return {"parameters": {"plant.short_circuit_ratio": scr, "event.0.magnitude": depth}, "status": status,
            "kpis": kpis}


# Two SCRs x two retained voltages, two cases a cell where it matters.
ROWS = [
    row(1.5, 0.1, active_power_recovery_time=INF, trip_delay=0.21, reactive_current_error=0.02),
    row(1.5, 0.1, active_power_recovery_time=0.4, trip_delay=0.35, reactive_current_error=0.05),
    row(5, 0.1, active_power_recovery_time=0.3, trip_delay=None, reactive_current_error=0.01),
    row(1.5, 1.0, active_power_recovery_time=None, trip_delay=None, reactive_current_error=None),
    row(5, 1.0, active_power_recovery_time=float("nan"), trip_delay=None, reactive_current_error=None),
]


@pytest.mark.parametrize("kpi, expected", [
    # One case that never recovered makes its cell "never"; a dip-free cell has no value.
    ("active_power_recovery_time", [[INF, 0.3], [None, None]]),
    # The earliest trip is the worst; a cell without a trip is empty.
    ("trip_delay", [[0.21, None], [None, None]]),
    ("reactive_current_error", [[0.05, 0.01], [None, None]]),
])
def test_cells_hold_the_worst_with_never_apart_from_no_value(kpi, expected):
    x, y, z = report.heat_grid(ROWS, "plant.short_circuit_ratio", "event.0.magnitude", kpi)
    assert (x, y) == ([1.5, 5], [0.1, 1.0])
    assert z == expected


@pytest.mark.parametrize("rgb, colour", [
    ((0.267, 0.005, 0.329), "white"),   # viridis' dark end
    ((0.231, 0.322, 0.545), "white"),   # its blue at 0.3
    ((0.128, 0.567, 0.551), "black"),   # its middle teal: black contrasts more
    ((0.993, 0.906, 0.144), "black"),   # its yellow end
    ((1.0, 1.0, 1.0), "black"),
    ((0.0, 0.0, 0.0), "white"),
])
def test_text_contrasts_with_its_cell(rgb, colour):
    assert report.text_colour(rgb) == colour


def test_cells_are_drawn_as_value_never_or_empty():
    import matplotlib
    cmap = matplotlib.colormaps["viridis"]
    cells = report.heat_cells([[INF, 0.0], [None, 1.0]], "active_power_recovery_time", cmap)
    assert (cells[0][0]["kind"], cells[0][0]["text"], cells[0][0]["text_colour"]) == ("never", "never", "white")
    assert cells[0][0]["fill"] == report.NEVER_COLOUR
    assert (cells[1][0]["kind"], cells[1][0]["text"]) == ("empty", "")
    assert (cells[0][1]["text"], cells[0][1]["text_colour"]) == ("0", "white")  # dark end
    assert (cells[1][1]["text"], cells[1][1]["text_colour"]) == ("1", "black")  # yellow end


@pytest.mark.parametrize("kpi, legend, title", [
    ("active_power_recovery_time", ["never recovered", "empty: no active power before the event to recover"],
     "active_power_recovery_time (after the event's end), highest over the other axes"),
    ("trip_delay", ["empty: no trip"], "trip_delay (after the first event's start), lowest over the other axes"),
    ("reactive_current_error", ["empty: no dip or swell in the cell's cases (stated voltage within 0.9 to 1.1 pu)"],
     "reactive_current_error, highest over the other axes"),
])
def test_png_map_says_what_its_special_cells_mean(tmp_path, kpi, legend, title):
    path = str(tmp_path / "map.png")
    drawn = report.heatmap(ROWS, "plant.short_circuit_ratio", "event.0.magnitude", kpi, path, {}, {kpi: "s"})
    assert drawn == legend
    assert report.kpi_title(kpi) == title
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"


def test_png_map_of_cases_that_all_never_recovered(tmp_path):
    rows = [row(1.5, 0.1, active_power_recovery_time=INF), row(5, 0.1, active_power_recovery_time=INF)]
    path = str(tmp_path / "never.png")
    drawn = report.heatmap(rows, "plant.short_circuit_ratio", "event.0.magnitude", "active_power_recovery_time",
                           path, {}, {})
    assert drawn == ["never recovered"] and os.path.getsize(path) > 0


def test_svg_map_draws_never_and_says_what_empty_means():
    svg = tarvelo_report.heat_map({
        "title": "recovery", "kind": "kpi", "figure": "active_power_recovery_time", "x": [1.5, 5], "y": [0.1, 1.0],
        "z": [[None, 0.3], [None, 0.9]], "never": [[True, False], [False, False]], "never_label": "never recovered",
        "empty_note": "no active power before the event to recover", "z_label": "active_power_recovery_time [s]"})
    assert 'fill="rgb(0,0,0)"' in svg and ">never</text>" in svg
    assert ">never recovered</text>" in svg
    assert ">empty: no active power before the event to recover</text>" in svg
    # The lowest value's fill is blue (dark: light text), the highest red-orange (light: dark text).
    assert 'class="cell on-dark" text-anchor="middle">0.3<' in svg
    assert 'class="cell on-light" text-anchor="middle">0.9<' in svg


# A case of the default scenario, 7 s with a dip at 5.6 s, as the study runner runs it.
CASE = ["duration=7 s", "command.1.active_power=0.5", "event.0.start=5.6 s", "event.0.duration=150 ms"]


@pytest.mark.parametrize("scr, retained, trips, reactive", [
    (1.5, 0.1, True, True),    # the weak grid trips in the deep dip
    (5, 1.0, False, False),    # no dip: the event states 1 pu
    (1.5, 1.0, False, False),  # nor here, though the weak grid holds the connection below 0.9 pu
    (5, 0.5, False, True),
])
def test_case_kpis_count_from_the_event_and_apply_where_they_can(tmp_path, tools, scr, retained, trips, reactive):
    out = tmp_path / "case.json"
    command = [tools["cli"], "sweep", "case", "default", "-o", str(out), "--library", tools["library"],
               "--set", f"plant.short_circuit_ratio={scr}", "--set", f"event.0.magnitude={retained}"]
    for setting in CASE:
        command += ["--set", setting]
    # In a folder of its own: the library writes its trace files where it runs.
    done = subprocess.run(command, capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    kpis = {name: value for name, _, value in json.loads(out.read_text())["kpis"]}
    if trips:
        assert 5.6 < kpis["trip_time"] < 6.0
        assert kpis["trip_delay"] == pytest.approx(kpis["trip_time"] - 5.6, abs=1e-9)
    else:
        assert kpis["trip_time"] is None and kpis["trip_delay"] is None
    assert (kpis["reactive_current_error"] is not None) == reactive
    if reactive:
        assert math.isfinite(kpis["reactive_current_error"])
