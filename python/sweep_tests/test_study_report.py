"""`tarvelo sweep STUDY --report DIR` end to end: the real program runs a
6-case study (two axis pairs) and writes results.json with the header
facts and the study's heat maps and worst cases, the self-contained page,
and with Chromium present its PDF; the page opens in Chromium without a
console error or a request. tarvelo.sweep(report=DIR) writes the same."""
import hashlib
import json
import os
import re
import shlex
import socket
import subprocess
import sys
import unittest

import pytest

from conftest import SOURCE, write

sys.path.insert(0, os.path.join(SOURCE, "report", "tests"))
import test_report_browser as browser  # noqa: E402
from test_report_page import assert_self_contained  # noqa: E402

# Three axes (three pairs); SCR 1.5 trips in the deep dip, SCR 5 rides through.
STUDY = """
[study]
name = "paged"
scenario = "default"

[set]
duration = "7 s"
steady_window = ["5.0 s", "5.5 s"]
"command.1.active_power" = 0.5
"event.0.start" = "5.6 s"

[[axis]]
key = "plant.short_circuit_ratio"
label = "SCR"
values = [1.5, 5]

[[axis]]
key = "event.0.magnitude"
values = [0.1, 0.8]

[[axis]]
key = "event.0.duration"
values = ["150 ms"]

[report]
kpis = ["min_poc_voltage", "trip_time"]
worst_count = 3
"""


@pytest.fixture(scope="module")
def run(tmp_path_factory, tools):
    folder = tmp_path_factory.mktemp("paged")
    study = write(folder / "paged.toml", STUDY)
    pdf = browser.missing() == []
    command = [tools["cli"], "sweep", study, "-j", "2", "--no-progress", "-o", str(folder / "out"),
               "--report", str(folder / "report")] + (["--pdf"] if pdf else [])
    done = subprocess.run(command, capture_output=True, text=True, timeout=240,
                          env=dict(os.environ, TARVELO_DLL=tools["library"]))
    assert done.returncode == 0, done.stdout + done.stderr
    with open(folder / "report" / "results.json", encoding="utf-8") as f:
        results = json.load(f)
    with open(folder / "report" / "report.html", encoding="utf-8") as f:
        page = f.read()
    return {"folder": folder, "study": study, "done": done, "results": results, "page": page, "pdf": pdf,
            "tools": tools}


def test_results_identify_what_was_tested(run):
    r, tools = run["results"], run["tools"]
    assert r["format"] == "tarvelo-check-results" and r["scenarios"] == [] and r["grid_codes"] == []
    with open(tools["library"], "rb") as f:
        assert r["library"]["sha256"] == hashlib.sha256(f.read()).hexdigest()
    assert r["library"]["path"] == tools["library"]
    assert re.fullmatch(r"tarvelo \d+\.\d+\.\d+", r["tool_version"])
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", r["date"])
    assert r["machine"]["hostname"] == socket.gethostname() and r["machine"]["processors"] == os.cpu_count()
    assert len(r["parameters"]["values"]) == len(r["parameters"]["names"]) == 20
    assert "lv_reactive_gain" in r["parameters"]["names"]
    with open(run["study"], "rb") as f:
        assert r["study"]["sha256"] == hashlib.sha256(f.read()).hexdigest()
    assert r["study"]["file"] == os.path.abspath(run["study"])
    shown = subprocess.run([tools["cli"], "sim", "--show", "default"], capture_output=True, text=True).stdout
    assert r["scenario_set"] == {"names": ["default"], "sha256": hashlib.sha256(shown.encode()).hexdigest()}
    assert shlex.split(r["command"])[:3] == ["tarvelo", "sweep", run["study"]]
    assert "report: " in run["done"].stdout


def test_heat_maps_per_axis_pair_hold_the_database_cells(run):
    study = run["results"]["study"]
    assert study["counts"] == {"ok": 1, "failed": 3, "error": 0, "timeout": 0}
    pairs = [("plant.short_circuit_ratio", "event.0.magnitude"), ("plant.short_circuit_ratio", "event.0.duration"),
             ("event.0.magnitude", "event.0.duration")]
    maps = {(h["x_key"], h["y_key"], h["figure"]): h for h in study["heatmaps"]}
    assert [k for k in maps if k[2] == "pass"] == [p + ("pass",) for p in pairs]
    # One pass/fail map and one per KPI that has a value (trip_time: only the weak grid trips).
    assert len(study["heatmaps"]) == 3 * 3
    scr_depth = maps[pairs[0] + ("pass",)]
    assert (scr_depth["x"], scr_depth["y"], scr_depth["x_label"]) == ([1.5, 5], [0.1, 0.8], "SCR")
    assert scr_depth["z"] == [[0.0, 1.0], [0.0, 0.0]]
    trip = maps[pairs[0] + ("trip_time",)]
    assert trip["z"][0][1] is None and 5.6 < trip["z"][0][0] < 6.0  # no trip at SCR 5: no value
    duration = maps[pairs[1] + ("pass",)]
    assert duration["y"] == ["150 ms"] and duration["z"] == [[0.0, 0.5]]
    # The same cells as the database: the lowest PoC voltage over the duration axis.
    import sqlite3
    db = sqlite3.connect(os.path.join(run["folder"], "out", "paged.sqlite"))
    lowest = db.execute("SELECT MIN(k.value) FROM kpis k JOIN case_parameters a ON a.case_id = k.case_id "
                        "WHERE k.name = 'min_poc_voltage' AND a.key = 'plant.short_circuit_ratio' AND a.value = 5 "
                        "AND k.case_id IN (SELECT case_id FROM case_parameters WHERE key = 'event.0.magnitude' "
                        "AND value = 0.1)").fetchone()[0]
    db.close()
    assert maps[pairs[0] + ("min_poc_voltage",)]["z"][0][1] == lowest


def test_worst_cases_run_alone(run):
    worst = run["results"]["study"]["worst_cases"]
    assert [w["status"] for w in worst] == ["failed"] * 3
    first = worst[0]  # the weak grid in the deep dip: the most failed criteria
    assert first["parameters"] == {"plant.short_circuit_ratio": 1.5, "event.0.magnitude": 0.1,
                                   "event.0.duration": "150 ms"}
    assert "no protection trip" in [f["name"] for f in first["failed"]]
    words = shlex.split(first["command"])
    assert words[:3] == ["tarvelo", "sim", "default"] and "plant.short_circuit_ratio=1.5" in words
    assert words[-1].endswith("case-" + first["case_id"])


def test_page_is_self_contained_with_the_study(run):
    page = run["page"]
    assert_self_contained(unittest.TestCase(), page)
    assert page.count('class="chart heatmap"') == len(run["results"]["study"]["heatmaps"])
    assert len(re.findall(r'<tr class="worst-case"', page)) == 3
    for w in run["results"]["study"]["worst_cases"]:
        assert '<code class="command">%s</code>' % w["command"].replace("&", "&amp;").replace("<", "&lt;") \
            .replace(">", "&gt;").replace('"', "&quot;").replace("'", "&#x27;") in page
    assert os.path.isfile(os.path.join(run["folder"], "report", "tarvelo_report.py"))


def test_page_opens_in_chromium_without_console_errors(run):
    if not run["pdf"]:
        pytest.skip("needs " + ", ".join(browser.missing()))
    path = os.path.join(run["folder"], "report", "report.html")
    b = browser.Browser()
    try:
        b.driver.get_log("performance")
        b.driver.get("file://" + path)
        console = b.driver.get_log("browser")
        assert [e for e in console if e["level"] in ("SEVERE", "WARNING")] == []
        assert browser.requests(b.driver.get_log("performance")) == ["file://" + path]
        assert b.driver.execute_script("return window.tarveloBlocked;") == []
        assert len(b.driver.find_elements("css selector", "#study svg.heatmap")) == 9
    finally:
        b.quit()
    info = subprocess.run(["pdfinfo", os.path.join(run["folder"], "report", "report.pdf")], capture_output=True,
                          text=True, check=True).stdout
    assert "(A4)" in info
    text = subprocess.run(["pdftotext", os.path.join(run["folder"], "report", "report.pdf"), "-"],
                          capture_output=True, text=True, check=True).stdout
    assert "Study paged" in text and "Worst cases" in text


def test_python_entry_point_writes_the_report(run, tmp_path):
    """tarvelo_sweep.sweep(report=DIR) on the same database: nothing runs
    again, and the page is written."""
    from tarvelo_sweep import sweep
    result = sweep(run["study"], output=str(run["folder"] / "out"), cli=run["tools"]["cli"],
                   library=run["tools"]["library"], progress=False, report=str(tmp_path / "again"))
    assert (result.ran, result.skipped) == (0, 4)
    assert result.page == str(tmp_path / "again" / "report.html")
    with open(tmp_path / "again" / "results.json", encoding="utf-8") as f:
        again = json.load(f)
    assert again["study"]["heatmaps"] == run["results"]["study"]["heatmaps"]
    assert again["command"].startswith("tarvelo.sweep(")
