"""Studies whose cases begin at their steady state: the study key and the
command-line flag, the cases' identities, and results equal to the same
cases run from standstill, with one saved state per operating point."""
import json
import os
import sqlite3
import subprocess

import pytest

from conftest import write
from tarvelo_sweep import sweep

TWO_DIPS = """
[study]
name = "two_dips"
scenario = "default"
{start}

[set]
duration = "6.2 s"
steady_window = ["5.0 s", "5.5 s"]
"command.1.active_power" = 0.5
"event.0.start" = "5.6 s"

[[axis]]
key = "event.0.magnitude"
values = [0.2, 0.7]
"""

# Figures of the dip, compared between the two starts.
DIP_KPIS = ("min_poc_voltage", "peak_converter_current", "reactive_current_error", "active_power_recovery_time")


def _results(database):
    db = sqlite3.connect(database)
    out = {}
    for case_id, parameters, outcome, summary in db.execute(
            "SELECT case_id, parameters, outcome, summary_text FROM cases"):
        kpis = dict(db.execute("SELECT name, value FROM kpis WHERE case_id = ?", (case_id,)))
        magnitude = json.loads(parameters)["event.0.magnitude"]
        out[magnitude] = (case_id, outcome, summary, kpis)
    db.close()
    return out


def test_steady_cases_give_the_standstill_results(tmp_path, tools, monkeypatch):
    cache = tmp_path / "cache"
    monkeypatch.setenv("TARVELO_STEADY_CACHE", str(cache))
    runs = {}
    for start in ("", 'start = "steady"'):
        study = write(tmp_path / f"study{len(runs)}.toml", TWO_DIPS.format(start=start))
        result = sweep(study, workers=2, output=str(tmp_path / f"out{len(runs)}"), cli=tools["cli"],
                       library=tools["library"], progress=False, report=False)
        assert result.counts["error"] == 0 and result.counts["timeout"] == 0
        runs[start or "standstill"] = _results(result.database)
    standstill, steady = runs["standstill"], runs['start = "steady"']
    assert sorted(standstill) == sorted(steady) == [0.2, 0.7]
    for magnitude in (0.2, 0.7):
        s_id, s_outcome, s_summary, s_kpis = standstill[magnitude]
        d_id, d_outcome, d_summary, d_kpis = steady[magnitude]
        assert d_id != s_id, "the start is part of a case's identity"
        assert s_summary.startswith("scenario: ")  # as it always was
        assert d_summary.startswith("start: from the steady state at 4.600 s")
        assert d_outcome == s_outcome
        for name in DIP_KPIS:
            assert d_kpis[name] == pytest.approx(s_kpis[name], rel=1e-9, abs=1e-9), name
    # Both dips share the one operating point: one saved state.
    assert sorted(p.suffix for p in cache.iterdir()) == [".lock", ".state"]


def test_from_steady_flag_and_start_key(tmp_path, tools, sweep_env):
    study = write(tmp_path / "study.toml", TWO_DIPS.format(start=""))
    listings = []
    for extra in ([], ["--from-steady"]):
        done = subprocess.run([tools["cli"], "sweep", study, "--dry-run", "-o", str(tmp_path / "out"), *extra],
                              capture_output=True, text=True, env=sweep_env, timeout=60)
        assert done.returncode == 0, done.stderr
        listings.append(done.stdout)
    assert 'initial.state="running"' not in listings[0]
    assert 'every case: --set initial.state="running"' in listings[1], listings[1]
    keyed = write(tmp_path / "keyed.toml", TWO_DIPS.format(start='start = "steady"'))
    done = subprocess.run([tools["cli"], "sweep", keyed, "--dry-run", "-o", str(tmp_path / "out")],
                          capture_output=True, text=True, env=sweep_env, timeout=60)
    assert done.stdout.replace(keyed, study) == listings[1].replace(keyed, study)
    bad = write(tmp_path / "bad.toml", TWO_DIPS.format(start='start = "warm"'))
    done = subprocess.run([tools["cli"], "sweep", bad, "--dry-run"], capture_output=True, text=True,
                          env=sweep_env, timeout=60)
    assert done.returncode == 2
    assert f"tarvelo sweep: {bad}:4:9: start 'warm' is not one of standstill, steady" in done.stderr
    assert not os.path.exists(tmp_path / "out" / "two_dips.sqlite")
