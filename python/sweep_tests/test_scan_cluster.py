"""tarvelo scan --scheduler: the frequencies as cases on a real Dask
scheduler on 127.0.0.1, into the resumable scan.sqlite: the same table as
the local scan, bit for bit; an interrupted scan (frequencies missing from
its database) reruns only those; another injection is another scan."""
import sqlite3
import subprocess

SCAN = ["scan", "default", "--from", "500", "--to", "2000", "--points", "4", "--no-plots"]


def scan(tools, env, *extra, timeout=240):
    return subprocess.run([tools["cli"]] + SCAN + list(extra), env=env, capture_output=True, text=True,
                          timeout=timeout)


def rows(database):
    db = sqlite3.connect(database)
    try:
        return dict(db.execute("SELECT case_id, finished_utc || worker FROM scan_cases"))
    finally:
        db.close()


def test_scan_on_a_scheduler_resumes_and_equals_the_local_scan(tmp_path, tools, sweep_env, dask_cluster):
    dask_cluster.add_worker(processes=2, nanny=True)
    dask_cluster.wait_for_workers(2)
    local = scan(tools, sweep_env, "-o", str(tmp_path / "local"), "-j", "2")
    assert local.returncode == 0, local.stderr
    out = tmp_path / "cluster"
    first = scan(tools, sweep_env, "-o", str(out), "--scheduler", dask_cluster.address)
    assert first.returncode == 0, first.stderr
    assert "4 frequencies on " + dask_cluster.address in first.stderr
    expected = (tmp_path / "local" / "admittance.csv").read_bytes()
    assert (out / "admittance.csv").read_bytes() == expected
    assert "4 of 4 frequencies assessed, run as cases" in first.stdout

    # An interrupted scan: two frequencies never written.
    database = out / "scan.sqlite"
    before = rows(database)
    assert len(before) == 4
    db = sqlite3.connect(database)
    with db:
        gone = [r[0] for r in db.execute("SELECT case_id FROM scan_cases ORDER BY hz LIMIT 2")]
        db.executemany("DELETE FROM scan_cases WHERE case_id = ?", [(g,) for g in gone])
    db.close()
    (out / "admittance.csv").unlink()
    again = scan(tools, sweep_env, "-o", str(out), "--scheduler", dask_cluster.address)
    assert again.returncode == 0, again.stderr
    assert "2 of 4 frequencies already in" in again.stderr and "running the other 2" in again.stderr
    after = rows(database)
    assert set(after) == set(before)
    assert all(after[k] == before[k] for k in before if k not in gone)  # the kept rows untouched
    assert (out / "admittance.csv").read_bytes() == expected

    # Another injection amplitude is another scan: nothing reused.
    other = scan(tools, sweep_env, "-o", str(out), "--scheduler", dask_cluster.address, "--amplitude", "0.01")
    assert other.returncode == 0, other.stderr
    assert "already in" not in other.stderr
    assert len(rows(database)) == 8


def test_scan_cluster_faults_are_one_line(tmp_path, tools, sweep_env):
    cases = [
        (["--scheduler", "tls://127.0.0.1:9"], 2, "speaks TLS: give the study's certificates"),
        (["--scheduler", "tcp://127.0.0.1:9", "--set", "nothing.here=1"], 2, "unknown key 'nothing'"),
    ]
    for extra, status, message in cases:
        done = scan(tools, sweep_env, "-o", str(tmp_path / "x"), *extra, timeout=120)
        assert done.returncode == status, done.stderr
        assert message in done.stderr
        assert "Traceback" not in done.stderr
    (tmp_path / "bad").mkdir()
    (tmp_path / "bad" / "scan.sqlite").write_bytes(b"not a database" * 100)
    done = scan(tools, sweep_env, "-o", str(tmp_path / "bad"), "--scheduler", "tcp://127.0.0.1:9", timeout=120)
    assert done.returncode == 2, done.stderr
    assert "scan.sqlite: is not a sound study database" in done.stderr and "Traceback" not in done.stderr
