"""What a sweep records: each case's results against `tarvelo sim` run
alone with the reproduce command, failures as data (a process killed by a
signal, a time-out), the CSV export, and the plots and summary."""
import csv
import os
import shlex
import sqlite3
import subprocess

import pytest

from conftest import write
from tarvelo_sweep import export_csv, sweep, worker

FOUR_CASES = """
[study]
name = "four"
scenario = "default"

[set]
duration = "7 s"
steady_window = ["5.0 s", "5.5 s"]
"command.1.active_power" = 0.5
"event.0.start" = "5.6 s"
# Tight enough (0.5 % of rated) that the shallow dip's reactive power fails it.
"check.reactive_power_tolerance" = 0.005

[[axis]]
key = "plant.short_circuit_ratio"
values = [1.5, 5]

[[axis]]
key = "event.0.magnitude"
values = [0.1, 0.8]

[report]
worst_count = 4
"""


@pytest.fixture(scope="module")
def four(tmp_path_factory, tools):
    """A 4-case study run once through the Python entry point (2 local workers)."""
    folder = tmp_path_factory.mktemp("four")
    study = write(folder / "four.toml", FOUR_CASES)
    result = sweep(study, workers=2, output=str(folder / "out"), cli=tools["cli"], library=tools["library"],
                   progress=False)
    return result


def test_sweep_records_every_case_with_its_criteria_and_kpis(four):
    assert (four.cases, four.ran, four.skipped, four.interrupted) == (4, 4, 0, False)
    assert four.counts == {"ok": 1, "failed": 3, "error": 0, "timeout": 0}
    db = sqlite3.connect(four.database)
    assert db.execute("PRAGMA journal_mode").fetchone() == ("wal",)
    rows = {tuple(sorted(eval_params(p).items())): (status, outcome) for p, status, outcome in
            db.execute("SELECT parameters, status, outcome FROM cases")}
    # The weak grid trips in the deep dip (over-frequency, word 32); the strong one rides through it.
    # In the shallow dip the reactive power misses the reference by more than 0.5 % of rated.
    assert rows[(("event.0.magnitude", 0.1), ("plant.short_circuit_ratio", 1.5))] == ("failed", "FAIL")
    assert rows[(("event.0.magnitude", 0.1), ("plant.short_circuit_ratio", 5))] == ("ok", "PASS")
    assert rows[(("event.0.magnitude", 0.8), ("plant.short_circuit_ratio", 5))] == ("failed", "FAIL")
    trip = dict(db.execute("SELECT k.name, k.value FROM kpis k JOIN case_parameters a ON a.case_id = k.case_id "
                           "JOIN case_parameters b ON b.case_id = k.case_id WHERE a.key = 'plant.short_circuit_ratio' "
                           "AND a.value = 1.5 AND b.key = 'event.0.magnitude' AND b.value = 0.1"))
    assert trip["fault_word"] == 32 and 5.6 < trip["trip_time"] < 6.0
    assert trip["time_in_state_9"] == pytest.approx(7.0 - trip["trip_time"], abs=1e-3)
    units = dict(db.execute("SELECT DISTINCT name, unit FROM kpis"))
    assert units["min_poc_voltage"] == "pu" and units["peak_converter_current"] == "A"
    failed = db.execute("SELECT name, value, unit FROM criteria WHERE passed = 0 AND name = 'no protection trip'")
    assert [(n, round(v, 6), u) for n, v, u in failed] == [("no protection trip", round(trip["trip_time"], 6), "s")]
    db.close()


def eval_params(text):
    import json
    return json.loads(text)


def test_each_case_is_what_tarvelo_sim_gives_alone(four, tmp_path):
    """The reproduce command from the summary runs the case with `tarvelo sim`,
    whose summary must be the one the sweep recorded."""
    with open(four.report, encoding="utf-8") as f:
        summary = f.read()
    commands = [line.split("`")[1] for line in summary.splitlines() if "run alone: `" in line]
    assert len(commands) == 3, summary  # the failed cases, worst first
    db = sqlite3.connect(four.database)
    for command in commands:
        words = shlex.split(command)
        assert words[:3] == ["tarvelo", "sim", "default"]
        sets = [words[i + 1] for i, w in enumerate(words) if w == "--set"]
        folder = tmp_path / words[words.index("-o") + 1].rsplit("/", 1)[-1]
        cli = os.environ.get("TARVELO_CLI") or four_cli()
        done = subprocess.run([cli, "sim", "default", *sum((["--set", s] for s in sets), []), "-o", str(folder),
                               "--no-csv"], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        case_id = command.rsplit("case-", 1)[1]
        recorded = db.execute("SELECT summary_text FROM cases WHERE case_id = ?", (case_id,)).fetchone()[0]
        alone = (folder / "summary.txt").read_text()
        # All but the wall-time line, which differs from run to run.
        strip = lambda text: "\n".join(line for line in text.splitlines() if "wall time" not in line).strip()
        assert strip(recorded) == strip(alone)
        script = os.path.join(four.output, "reproduce", f"case-{case_id}.sh")
        assert command in open(script).read()
    db.close()


def four_cli():
    return os.path.join(os.path.dirname(__file__), "..", "..", "build", "cli", "tarvelo")


def test_export_writes_one_row_per_case_with_units(four, tmp_path):
    out = tmp_path / "four.csv"
    assert export_csv(four.database, str(out)) == 4
    with open(out, newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == 4
    header = rows[0].keys()
    assert {"case_id", "status", "plant.short_circuit_ratio", "event.0.magnitude", "trip_time [s]",
            "peak_converter_current [A]", "no protection trip: passed", "no protection trip: value [s]"} <= set(header)
    db = sqlite3.connect(four.database)
    for row in rows:
        value = db.execute("SELECT value FROM kpis WHERE case_id = ? AND name = 'peak_converter_current'",
                           (row["case_id"],)).fetchone()[0]
        assert float(row["peak_converter_current [A]"]) == value  # exact: written as repr
    db.close()


def test_summary_and_heat_maps(four):
    names = set(os.listdir(four.output))
    assert "heatmap_plant_short_circuit_ratio__event_0_magnitude__pass.png" in names
    assert "heatmap_plant_short_circuit_ratio__event_0_magnitude__min_poc_voltage.png" in names
    with open(os.path.join(four.output, "heatmap_plant_short_circuit_ratio__event_0_magnitude__pass.png"), "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    text = open(four.report, encoding="utf-8").read()
    assert "- cases: 4: 1 ok, 3 failed, 0 errors, 0 timed out" in text
    assert "| no protection trip | 4 | 1 |" in text


def test_random_study_draws_distributions(tmp_path, tools):
    study = write(tmp_path / "lhs.toml", FOUR_CASES.replace('name = "four"', 'name = "lhs"\nsampling = '
                  '"latin_hypercube"\nsamples = 3\nseed = 2').replace("values = [1.5, 5]", "start = 3\nstop = 10")
                  .replace("values = [0.1, 0.8]", "start = 0.3\nstop = 0.9"))
    result = sweep(study, workers=2, output=str(tmp_path / "out"), cli=tools["cli"], library=tools["library"],
                   progress=False)
    assert result.cases == 3 and result.counts["error"] == 0
    assert "distributions.png" in os.listdir(result.output)


@pytest.mark.parametrize("script,status,message", [
    ("echo 'out of memory in the plant' >&2; kill -SEGV $$", "error",
     "the case's process was ended by signal 11 (SIGSEGV): out of memory in the plant"),
    ("echo 'bad luck' >&2; exit 3", "error", "the case's process exited with status 3: bad luck"),
    ("sleep 30", "timeout", "no result within the time limit of 0.5 s"),
])
def test_a_dying_case_is_recorded_not_raised(tmp_path, script, status, message):
    fake = write(tmp_path / "fake-tarvelo", "#!/bin/sh\n" + script + "\n")
    os.chmod(fake, 0o755)
    result = worker.run_case({"cli": fake, "library": "/nonexistent", "scenario": "default", "set": [],
                              "time_limit": 0.5, "case_id": "0123456789abcdef"})
    assert result["status"] == status
    assert result["message"] == message
    if status == "timeout":
        assert result["exit_status"] == -9 and result["wall_seconds"] < 5
    else:
        assert result["stderr_tail"].strip() == message.rsplit(": ", 1)[1]


def test_timed_out_cases_stay_done_until_retried(tmp_path, tools):
    text = """
        [study]
        name = "limits"
        time_limit = "20 ms"

        [set]
        duration = "5 s"

        [[axis]]
        key = "plant.short_circuit_ratio"
        values = [3, 5]
        """
    study = write(tmp_path / "limits.toml", text)
    options = dict(workers=2, output=str(tmp_path / "out"), cli=tools["cli"], library=tools["library"],
                   progress=False, report=False)
    first = sweep(study, **options)
    assert first.counts == {"ok": 0, "failed": 0, "error": 0, "timeout": 2}
    db = sqlite3.connect(first.database)
    rows = db.execute("SELECT exit_status, message FROM cases").fetchall()
    assert {message for _, message in rows} == {"no result within the time limit of 0.02 s"}
    # Killed (-9), or, on a loaded machine, ended by itself in the instant
    # between the deadline and the kill: a timeout either way.
    assert {status for status, _ in rows} <= {-9, 0}
    db.close()
    write(tmp_path / "limits.toml", text.replace('"20 ms"', '"60 s"'))
    assert sweep(study, **options).ran == 0  # the limit is not part of a case: done is done
    again = sweep(study, retry_errors=True, **options)
    assert again.ran == 2 and again.counts["timeout"] == 0 and again.counts["ok"] + again.counts["failed"] == 2


def test_tarvelo_sweep_from_the_python_package(tmp_path, tools):
    """tarvelo.sweep, from the built package alone (its folder on the path,
    as the .pth line of python/install-venv.sh puts it): the runner beside it finds
    the program and the library of the same build."""
    package = os.environ.get("TARVELO_PYTHON_BUILD") or os.path.join(os.path.dirname(tools["cli"]), "..", "python")
    if not os.path.exists(os.path.join(package, "tarvelo", "__init__.py")):
        pytest.skip(f"no Python package built in {package} (pybind11-dev missing)")
    study = write(tmp_path / "four.toml", FOUR_CASES)
    code = ("import tarvelo; r = tarvelo.sweep(%r, workers=2, output=%r, progress=False, report=False); "
            "print(r.ran, r.counts['ok'], r.counts['failed'])" % (study, str(tmp_path / "out")))
    env = {k: v for k, v in os.environ.items() if k not in ("TARVELO_CLI", "TARVELO_DLL")}
    env["PYTHONPATH"] = package
    done = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, env=env, timeout=120,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["4", "1", "3"]
