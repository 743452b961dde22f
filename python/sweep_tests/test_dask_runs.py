"""Sweeps on real Dask components: the local default cluster, a `dask
scheduler` with `dask worker` processes on 127.0.0.1, a worker killed in
the middle, and an interrupted command resumed."""
import ipaddress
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


def test_scheduler_killed_mid_study_writes_no_case_of_it(tmp_path, tools, sweep_env, dask_cluster):
    """The cases in flight when the scheduler dies are not results: none is
    written, the client says so in one line (exit 3), a rerun runs them."""
    study = write(tmp_path / "small.toml", SMALL_STUDY)
    dask_cluster.add_worker()
    dask_cluster.add_worker()
    dask_cluster.wait_for_workers(2)
    out = tmp_path / "out"
    db_path = out / "small.sqlite"
    sweep = subprocess.Popen([tools["cli"], "sweep", study, "-o", str(out), "--no-report", "--scheduler",
                              dask_cluster.address], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=sweep_env)
    try:
        wait_for_cases(db_path, 4, sweep)
        os.killpg(dask_cluster.scheduler.pid, signal.SIGKILL)
        stdout, stderr = sweep.communicate(timeout=120)
    finally:
        if sweep.poll() is None:
            sweep.kill()
            sweep.wait()
    assert sweep.returncode == 3, stdout + stderr
    rows = case_rows(db_path)
    assert 4 <= len(rows) < 40
    assert {status for _, _, status in rows} <= {"ok", "failed"}, "no case in flight is recorded"
    last = stderr.strip().splitlines()[-1]
    assert last == (f"tarvelo sweep: the scheduler at {dask_cluster.address} was lost; {len(rows)} cases done, "
                    f"{40 - len(rows)} to run (those in flight were not written); rerun the same command to "
                    "continue"), stderr
    assert "Traceback" not in stderr, stderr
    db = sqlite3.connect(db_path)
    assert db.execute("SELECT cases_written, ended, finished_utc IS NOT NULL FROM sweeps").fetchall() == [
        (len(rows), "scheduler lost", 1)]
    db.close()
    # A plain rerun (here on a local cluster) runs exactly the rest.
    done = run_sweep(tools, sweep_env, study, out, "-j", "2")
    assert f"running the other {40 - len(rows)}" in done.stderr
    assert len(case_rows(db_path)) == 40


def test_a_killed_client_leaves_its_real_count(tmp_path, tools, sweep_env, small_study):
    """The sweep's row is counted with every case's commit."""
    out = tmp_path / "out"
    db_path = out / "small.sqlite"
    sweep = subprocess.Popen([tools["cli"], "sweep", small_study, "-o", str(out), "--no-report", "-j", "2"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=sweep_env, start_new_session=True)
    try:
        wait_for_cases(db_path, 3, sweep)
        os.killpg(sweep.pid, signal.SIGKILL)
        sweep.wait(timeout=60)
    finally:
        if sweep.poll() is None:
            os.killpg(sweep.pid, signal.SIGKILL)
            sweep.wait()
    db = sqlite3.connect(db_path)
    (written, ended, finished), = db.execute("SELECT cases_written, ended, finished_utc FROM sweeps").fetchall()
    assert written == db.execute("SELECT COUNT(*) FROM cases").fetchone()[0] >= 3
    assert ended is None and finished is not None, "not ended, but its last case's time is kept"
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


def _descendants(root):
    """root and every process below it, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def _socket_inodes(pids):
    inodes = set()
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            continue  # the process ended meanwhile
    return inodes


def _listening(inodes):
    """(address, port) of every listening TCP socket among the inodes,
    from /proc/net/tcp and tcp6 (addresses in network order)."""
    found = set()
    for table, width in (("/proc/net/tcp", 8), ("/proc/net/tcp6", 32)):
        with open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                local, state, inode = fields[1], fields[3], fields[9]
                if state != "0A" or inode not in inodes:  # 0A: LISTEN
                    continue
                hex_address, hex_port = local.split(":")
                raw = b"".join(bytes.fromhex(hex_address[k:k + 8])[::-1] for k in range(0, width, 8))
                found.add((ipaddress.ip_address(raw), int(hex_port, 16)))
    return found


def _loopback(address):
    return address.is_loopback or (address.version == 6 and address.ipv4_mapped is not None
                                   and address.ipv4_mapped.is_loopback)


def _watch_listeners(pids_of, until, timeout):
    seen = set()
    deadline = time.monotonic() + timeout
    while not until() and time.monotonic() < deadline:
        seen |= _listening(_socket_inodes(pids_of()))
        time.sleep(0.1)
    return seen


TINY_STUDY = """
[study]
name = "tiny"
scenario = "default"

[set]
duration = "1 s"

[[axis]]
key = "plant.short_circuit_ratio"
values = [3, 5, 10, 20]
"""


def test_every_listener_of_a_sweep_stays_on_loopback(tmp_path, tools, sweep_env, dask_cluster):
    """The default local cluster and the documented dask scheduler and worker
    commands listen on 127.0.0.0/8 only: their Dask ports and the HTTP
    server each opens even without a dashboard."""
    study = write(tmp_path / "tiny.toml", TINY_STUDY)
    sweep = subprocess.Popen([tools["cli"], "sweep", study, "-o", str(tmp_path / "local"), "--no-report", "-j", "2"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=sweep_env, start_new_session=True)
    try:
        local = _watch_listeners(lambda: _descendants(sweep.pid), lambda: sweep.poll() is not None, RUN_LIMIT)
        sweep.wait(timeout=RUN_LIMIT)
    finally:
        if sweep.poll() is None:
            os.killpg(sweep.pid, signal.SIGKILL)
            sweep.wait()
    assert sweep.returncode == 0, sweep.stdout.read().decode()
    # The scheduler's port, its HTTP server and two workers' ports and servers at least.
    assert len(local) >= 4, local
    assert all(_loopback(address) for address, _ in local), sorted(map(str, local))

    dask_cluster.add_worker(processes=2, nanny=True)
    dask_cluster.wait_for_workers(2)
    tcp = _listening(_socket_inodes([pid for p in dask_cluster.processes for pid in _descendants(p.pid)]))
    assert len(tcp) >= 4, tcp
    assert all(_loopback(address) for address, _ in tcp), sorted(map(str, tcp))
