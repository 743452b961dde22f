"""Sweeps on real Dask components: the local default cluster, a `dask
scheduler` with `dask worker` processes on 127.0.0.1, a worker killed in
the middle, and an interrupted command resumed."""
import os
import signal
import sqlite3
import subprocess
import time

import pytest

from conftest import SMALL_STUDY, write

pytestmark = pytest.mark.heavy

RUN_LIMIT = 240  # s for one sweep command


def run_sweep(tools, env, study, out, *extra):
    done = subprocess.run([tools["cli"], "sweep", study, "-o", str(out), "--no-report", *extra], capture_output=True,
                          text=True, env=env, timeout=RUN_LIMIT)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


def contents(db_path):
    """What must not depend on where a case ran: every case's status and
    parameters, every KPI and criterion, bit for bit."""
    db = sqlite3.connect(db_path)
    out = {
        "cases": sorted(db.execute("SELECT case_id, case_index, library_sha256, parameters, overrides, status, "
                                   "outcome, message, exit_status, summary_text FROM cases")),
        "parameters": sorted(db.execute("SELECT * FROM case_parameters")),
        "kpis": sorted(db.execute("SELECT case_id, name, unit, quote(value) FROM kpis")),
        "criteria": sorted(db.execute("SELECT case_id, name, passed, quote(value), unit, detail FROM criteria")),
    }
    db.close()
    return out


def case_rows(db_path):
    db = sqlite3.connect(db_path)
    rows = list(db.execute("SELECT case_id, case_index, status FROM cases"))
    db.close()
    return rows


def wait_for_cases(db_path, n, process, timeout=120):
    """Waits until the database holds at least n cases (read while the client writes: WAL)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        assert process.poll() is None, "the sweep ended before it could be disturbed"
        if os.path.exists(db_path):
            try:
                if len(case_rows(db_path)) >= n:
                    return
            except sqlite3.OperationalError:
                pass  # the schema is being created
        time.sleep(0.05)
    raise AssertionError(f"fewer than {n} cases after {timeout} s")


def test_tcp_scheduler_gives_the_local_results(tmp_path, tools, sweep_env, small_study, dask_cluster):
    run_sweep(tools, sweep_env, small_study, tmp_path / "local")
    dask_cluster.add_worker()
    dask_cluster.add_worker()
    dask_cluster.wait_for_workers(2)
    done = run_sweep(tools, sweep_env, small_study, tmp_path / "tcp", "--scheduler", dask_cluster.address)
    assert f"40 cases on {dask_cluster.address}, 2 at a time" in done.stderr
    local, tcp = contents(tmp_path / "local" / "small.sqlite"), contents(tmp_path / "tcp" / "small.sqlite")
    assert len(local["cases"]) == 40 and len(local["kpis"]) > 40 * 20 and len(local["criteria"]) > 40
    assert {row[5] for row in local["cases"]} <= {"ok", "failed"}, "every case ran"
    assert {row[5] for row in local["cases"]} == {"ok", "failed"}, "the study has both outcomes"
    assert tcp == local
    # Both workers took part.
    db = sqlite3.connect(tmp_path / "tcp" / "small.sqlite")
    assert len({w for (w,) in db.execute("SELECT DISTINCT worker FROM cases")}) == 2
    db.close()


def test_worker_killed_mid_study_every_case_once(tmp_path, tools, sweep_env, dask_cluster):
    study = write(tmp_path / "small.toml", SMALL_STUDY.replace('duration = "7 s"', 'duration = "10 s"'))
    doomed = dask_cluster.add_worker()
    dask_cluster.add_worker()
    dask_cluster.wait_for_workers(2)
    out = tmp_path / "out"
    sweep = subprocess.Popen([tools["cli"], "sweep", study, "-o", str(out), "--no-report", "--scheduler",
                              dask_cluster.address], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=sweep_env)
    try:
        wait_for_cases(out / "small.sqlite", 6, sweep)
        doomed.send_signal(signal.SIGKILL)
        stdout, stderr = sweep.communicate(timeout=RUN_LIMIT)
    finally:
        if sweep.poll() is None:
            sweep.kill()
            sweep.wait()
    assert doomed.poll() == -signal.SIGKILL
    assert sweep.returncode == 0, stdout + stderr
    rows = case_rows(out / "small.sqlite")
    assert len(rows) == 40
    assert sorted(index for _, index, _ in rows) == list(range(40))
    assert {status for _, _, status in rows} <= {"ok", "failed"}, "the lost worker's case ran elsewhere"
    db = sqlite3.connect(out / "small.sqlite")
    assert db.execute("SELECT cases_written, ended FROM sweeps").fetchall() == [(40, "complete")]
    db.close()


def test_interrupted_sweep_resumes_only_the_missing_cases(tmp_path, tools, sweep_env, small_study):
    out = tmp_path / "out"
    db_path = out / "small.sqlite"
    # Its own process group, interrupted as a terminal's Ctrl-C does: the
    # whole group (the client and its local workers) gets SIGINT.
    sweep = subprocess.Popen([tools["cli"], "sweep", small_study, "-o", str(out), "--no-report", "-j", "2"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=sweep_env,
                             start_new_session=True)
    try:
        wait_for_cases(db_path, 5, sweep)
        os.killpg(sweep.pid, signal.SIGINT)
        stdout, stderr = sweep.communicate(timeout=60)
    finally:
        if sweep.poll() is None:
            sweep.kill()
            sweep.wait()
    assert sweep.returncode == 130, stdout + stderr
    assert "interrupted" in stderr and "Traceback" not in stderr, stderr
    first = {case_id for case_id, _, _ in case_rows(db_path)}
    assert 5 <= len(first) < 40
    done = run_sweep(tools, sweep_env, small_study, out, "-j", "2")
    assert f"{len(first)} of 40 cases already in {db_path}" in done.stderr
    assert f"running the other {40 - len(first)}" in done.stderr
    rows = case_rows(db_path)
    assert len(rows) == 40 and len({r[0] for r in rows}) == 40
    db = sqlite3.connect(db_path)
    sweeps = db.execute("SELECT cases_to_run, cases_written, ended FROM sweeps ORDER BY sweep").fetchall()
    # The second run wrote exactly the cases the first had not; the first's stay as they were.
    assert sweeps[1] == (40 - len(first), 40 - len(first), "complete")
    assert sweeps[0][2] == "interrupted" and sweeps[0][1] == len(first)
    first_sweep = {case_id for (case_id,) in db.execute("SELECT case_id FROM cases WHERE sweep = 1")}
    db.close()
    assert first_sweep == first
    # A third run has nothing left to do.
    done = run_sweep(tools, sweep_env, small_study, out, "-j", "2")
    assert "40 of 40 cases already" in done.stderr and "(0 run now, 40 from before)" in done.stdout
