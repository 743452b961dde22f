"""Many cases per worker process: the in-process batches give the bits a
process per case gives, a case that crashes or hangs its batch's process
costs only itself, a library of another build runs a process per case, the
tasks are sized from the measured case cost, and grouped commits keep
every case exactly once."""
import os
import shutil
import sqlite3
import types

import pytest

from conftest import write
from tarvelo_sweep import database, sweep, worker
from tarvelo_sweep.runner import BATCH_CASES_MAX, BatchSizer

# 8 cases, 7 simulated seconds each: weak and strong grid, shallow and
# deep dips, short and long; passes and failures (a trip in the weak grid).
EIGHT_CASES = """
[study]
name = "eight"
scenario = "default"
time_limit = "60 s"

[set]
duration = "7 s"
steady_window = ["5.0 s", "5.5 s"]
"command.1.active_power" = 0.5
"event.0.start" = "5.6 s"

[[axis]]
key = "plant.short_circuit_ratio"
values = [1.5, 5]

[[axis]]
key = "event.0.magnitude"
values = [0.1, 0.8]

[[axis]]
key = "event.0.duration"
values = ["100 ms", "300 ms"]
"""


def results_of(db_path):
    """Every case's status, outcome and summary, every KPI and criterion, bit for bit."""
    db = sqlite3.connect(db_path)
    out = {
        "cases": sorted(db.execute("SELECT case_id, status, outcome, summary_text FROM cases")),
        "kpis": sorted(db.execute("SELECT case_id, name, unit, quote(value) FROM kpis")),
        "criteria": sorted(db.execute("SELECT case_id, name, passed, quote(value), quote(limit_value), unit, "
                                      "detail FROM criteria")),
    }
    db.close()
    return out


def test_in_process_and_isolated_cases_give_the_same_bits(tmp_path, tools):
    study = write(tmp_path / "eight.toml", EIGHT_CASES)
    options = dict(workers=2, cli=tools["cli"], library=tools["library"], progress=False, report=False)
    batched = sweep(study, output=str(tmp_path / "batched"), **options)
    isolated = sweep(study, output=str(tmp_path / "isolated"), isolate=True, **options)
    assert batched.counts["error"] == batched.counts["timeout"] == 0
    assert batched.counts["ok"] > 0 and batched.counts["failed"] > 0, "the study has both outcomes"
    ours, theirs = results_of(batched.database), results_of(isolated.database)
    assert len(ours["cases"]) == 8 and len(ours["kpis"]) > 8 * 20 and len(ours["criteria"]) > 8
    assert ours == theirs
    db = sqlite3.connect(isolated.database)
    assert {s for (s,) in db.execute("SELECT exit_status FROM cases")} == {0}, "a process each"
    db.close()
    db = sqlite3.connect(batched.database)
    assert {s for (s,) in db.execute("SELECT exit_status FROM cases")} == {None}, "no process of their own"
    db.close()


FAKE_CASES = r"""#!/bin/sh
# Answers `sweep cases` line by line; a case named crash* kills the
# process, hang* never answers. Counts its starts in starts.txt.
echo start >> "{starts}"
while IFS= read -r line; do
  id=$(printf '%s' "$line" | cut -d "$(printf '\037')" -f 1)
  case "$id" in
    crash*) echo "plant ran away" >&2; kill -SEGV $$ ;;
    hang*) sleep 30 ;;
    *) printf '{{"case_id": "%s", "wall_seconds": 0.01, "results": {{"kpis": [["k", "s", 1.5]], "criteria": [], "outcome": "PASS", "summary_text": "s"}}}}\n' "$id" ;;
  esac
done
"""


@pytest.mark.parametrize("ids,statuses,starts", [
    (["a", "b", "c"], ["ok", "ok", "ok"], 1),
    (["a", "crash1", "b", "hang1", "c"], ["ok", "error", "ok", "timeout", "ok"], 3),
    (["crash1", "crash2"], ["error", "error"], 2),
    (["hang1"], ["timeout"], 1),
])
def test_a_case_that_ends_its_process_costs_only_itself(tmp_path, ids, statuses, starts):
    starts_file = tmp_path / "starts.txt"
    fake = write(tmp_path / "fake-tarvelo", FAKE_CASES.format(starts=starts_file))
    fake_path = str(fake)
    os.chmod(fake_path, 0o755)
    results = worker.run_batch({"cli": fake_path, "library": "/nonexistent", "scenario": "default",
                                "time_limit": 0.5, "cases": [{"case_id": i, "set": []} for i in ids]})
    assert [r["case_id"] for r in results] == ids
    assert [r["status"] for r in results] == statuses
    assert starts_file.read_text().count("start") == starts
    for r in results:
        if r["case_id"].startswith("crash"):
            assert r["message"] == "the case's process was ended by signal 11 (SIGSEGV): plant ran away"
        elif r["case_id"].startswith("hang"):
            assert r["message"] == "no result within the time limit of 0.5 s" and r["exit_status"] == -9
        else:
            assert r["kpis"] == [["k", "s", 1.5]] and r["exit_status"] is None


def test_another_build_of_the_library_runs_a_process_per_case(tmp_path, tools):
    other = tmp_path / "Tarvelo_DLL.so"
    shutil.copy(tools["library"], other)
    with open(other, "ab") as f:
        f.write(b"\0")  # still loadable, no longer this build's bytes
    job = {"cli": tools["cli"], "scenario": "default", "time_limit": 60,
           "cases": [{"case_id": "x", "set": ['duration="2 s"']}, {"case_id": "y", "set": ["nope=1"]}]}
    fallback = worker.run_batch(dict(job, library=str(other)))
    own = worker.run_batch(dict(job, library=tools["library"]))
    assert [r["exit_status"] for r in fallback] == [0, 2], "a process each, the bad override refused"
    assert [r["exit_status"] for r in own] == [None, None]
    assert [r["status"] for r in fallback] == [r["status"] for r in own] == ["failed", "error"]
    assert fallback[0]["kpis"] == own[0]["kpis"] and fallback[0]["criteria"] == own[0]["criteria"]
    assert "unknown key 'nope'" in own[1]["message"] and "unknown key 'nope'" in fallback[1]["message"]


@pytest.mark.parametrize("measured,left,threads,size", [
    ([], 1000, 8, 1),                         # nothing measured yet: one case a task
    ([0.062] * 10, 100000, 8, 16),            # about 1 s of work
    ([0.062] * 10, 40, 2, 10),                # no worker left waiting while another holds more
    ([0.062] * 10, 3, 8, 1),
    ([0.0001] * 10, 10 ** 8, 8, BATCH_CASES_MAX),
    ([30.0], 1000, 8, 1),                     # a case longer than the target: alone
])
def test_tasks_are_sized_from_the_measured_case_cost(measured, left, threads, size):
    sizer = BatchSizer(threads)
    sizer.learn([{"status": "ok", "wall_seconds": s} for s in measured] +
                [{"status": "timeout", "wall_seconds": 60.0}])  # a timeout is no measure of the cost
    assert sizer.size(left) == size


def test_grouped_commit_keeps_each_case_once(tmp_path):
    path = tmp_path / "db.sqlite"
    db = database.connect(str(path))
    tools = types.SimpleNamespace(library_sha256="0" * 64)
    sweep_id = database.start_sweep(db, types.SimpleNamespace(library="x", library_sha256="0" * 64), "local", 4, 4)

    def case(n):
        return types.SimpleNamespace(case_id=f"case{n}", index=n, parameters={"a": n}, overrides=[["a", str(n)]])
    result = {"status": "ok", "kpis": [("k", "s", 1.0)],
              "criteria": [{"name": "c", "passed": True, "value": 42.0, "limit": 30.0, "unit": "ms", "detail": ""}]}
    assert database.write_cases(db, [(case(0), result), (case(1), result)], tools, sweep_id) == 2
    # A batch rerun after its worker died brings case 1 again: written once.
    assert database.write_cases(db, [(case(1), result), (case(2), result)], tools, sweep_id) == 1
    assert database.cases_of_sweep(db, sweep_id) == 3
    assert db.execute("SELECT cases_written FROM sweeps").fetchone()[0] == 3
    assert db.execute("SELECT value, limit_value, unit FROM criteria WHERE case_id = 'case2'").fetchall() == [
        (42.0, 30.0, "ms")]
    # A group that fails leaves none of its cases.
    broken = dict(result, kpis=[("k", "s", 1.0), ("k", "s", 2.0)])  # one KPI twice: the group is refused
    with pytest.raises(database.DatabaseFault):
        database.write_cases(db, [(case(3), result), (case(4), broken)], tools, sweep_id)
    assert db.execute("SELECT COUNT(*) FROM cases").fetchone()[0] == 3
    assert db.execute("SELECT cases_written FROM sweeps").fetchone()[0] == 3
    db.close()


def test_a_database_of_an_earlier_build_gains_the_limit_column(tmp_path):
    path = tmp_path / "old.sqlite"
    old = sqlite3.connect(path)
    old.executescript(database.SCHEMA.replace(
        "  limit_value REAL,                 -- the criterion's limit, in `unit` (NULL: none as one number)\n", ""))
    old.close()
    db = database.connect(str(path))
    assert "limit_value" in [row[1] for row in db.execute("PRAGMA table_info(criteria)")]
    db.close()


@pytest.mark.parametrize("isolate", [False, True])
def test_cases_run_without_the_nannys_malloc_setting(tmp_path, monkeypatch, isolate):
    """Dask's nanny sets MALLOC_TRIM_THRESHOLD_ for its workers; the cases'
    processes must not inherit it (it slowed each case several times)."""
    monkeypatch.setenv("MALLOC_TRIM_THRESHOLD_", "65536")
    seen = tmp_path / "seen.txt"
    fake = write(tmp_path / "fake-tarvelo", f'#!/bin/sh\necho "${{MALLOC_TRIM_THRESHOLD_-unset}}" >> "{seen}"\n'
                 'cat > /dev/null\nexit 3\n')
    os.chmod(fake, 0o755)
    worker.run_batch({"cli": fake, "library": "/nonexistent", "scenario": "default", "time_limit": 5,
                      "isolate": isolate, "cases": [{"case_id": "a", "set": []}]})
    assert seen.read_text().split() == ["unset"]
