"""A study on a TLS scheduler: the study's certificates made by the program,
a scheduler and a worker on 127.0.0.1 that demand them, a sweep through
them, and clients without the study's certificate refused."""
import os
import socket
import sqlite3
import ssl
import stat
import subprocess

import pytest

from conftest import PYTHON, DaskCluster, free_port, wait_for_port, write
from tarvelo_sweep import security
from tarvelo_sweep.study import StudyError

ONE_CASE = """
[study]
name = "tls"
scenario = "default"
time_limit = "60 s"

[set]
duration = "4 s"
steady_window = ["3.5 s", "3.9 s"]

[[axis]]
key = "plant.short_circuit_ratio"
values = [3]
"""


class TlsCluster(DaskCluster):
    """A scheduler and one worker speaking TLS with the certificates of
    `folder`, on 127.0.0.1."""

    def __init__(self, tmp_path, folder):
        self.port = free_port()
        self.address = f"tls://127.0.0.1:{self.port}"
        self.processes, self.workers, self.log_dir = [], [], tmp_path
        self.env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        self.folder = folder
        self.scheduler = self._start("scheduler", [
            PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", str(self.port),
            "--protocol", "tls", "--no-dashboard", "--dashboard-address", "127.0.0.1:0"] + self._tls("scheduler"))
        wait_for_port(self.port, self.scheduler, 30)
        self.workers.append(self._start("worker", [
            PYTHON, "-m", "distributed.cli.dask_worker", self.address, "--host", "127.0.0.1", "--nthreads", "1",
            "--no-nanny", "--no-dashboard", "--dashboard-address", "127.0.0.1:0"] + self._tls("worker")))

    def _tls(self, role):
        cert, key = security.certificate_files(self.folder, role)
        return ["--tls-ca-file", os.path.join(self.folder, "ca.pem"), "--tls-cert", cert, "--tls-key", key]


def make(tools, folder, env):
    done = subprocess.run([tools["cli"], "sweep", "certificates", str(folder)], env=env, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return str(folder)


@pytest.fixture
def tls_cluster(tmp_path, tools, sweep_env):
    folder = make(tools, tmp_path / "certs", sweep_env)
    cluster = TlsCluster(tmp_path, folder)
    try:
        yield cluster
    finally:
        cluster.stop()


def test_certificates_are_private_and_not_remade(tmp_path, tools, sweep_env):
    folder = make(tools, tmp_path / "certs", sweep_env)
    assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700
    for role in ("ca",) + security.ROLES:
        assert stat.S_IMODE(os.stat(os.path.join(folder, f"{role}-key.pem")).st_mode) == 0o600
    again = subprocess.run([tools["cli"], "sweep", "certificates", folder], env=sweep_env, capture_output=True,
                           text=True, timeout=60)
    assert again.returncode == 2
    assert "already holds a study's certificates" in again.stderr


def test_sweep_through_tls_and_strangers_refused(tmp_path, tools, sweep_env, tls_cluster):
    from distributed import Client
    from distributed.security import Security
    study = write(tmp_path / "tls.toml", ONE_CASE)
    out = tmp_path / "out"
    done = subprocess.run([tools["cli"], "sweep", study, "--scheduler", tls_cluster.address, "--tls",
                           tls_cluster.folder, "-o", str(out), "--no-report", "--no-progress"], env=sweep_env,
                          capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    assert "spot check: rerunning 1 of the 1 cases" in done.stderr
    assert "not trusted" not in done.stderr
    db = sqlite3.connect(out / "tls.sqlite")
    assert db.execute("SELECT count(*) FROM cases WHERE status IN ('ok', 'failed')").fetchone()[0] == 1
    db.close()

    # Without certificates: the program says what is missing, before connecting.
    bare = subprocess.run([tools["cli"], "sweep", study, "--scheduler", tls_cluster.address, "-o",
                           str(tmp_path / "bare"), "--no-report", "--no-progress"], env=sweep_env,
                          capture_output=True, text=True, timeout=120)
    assert bare.returncode == 2
    assert "speaks TLS: give the study's certificates with --tls DIR" in bare.stderr

    # A client with no certificate is refused by the scheduler in the handshake.
    context = ssl.create_default_context(cafile=os.path.join(tls_cluster.folder, "ca.pem"))
    context.check_hostname = False
    with socket.create_connection(("127.0.0.1", tls_cluster.port), timeout=10) as raw:
        with pytest.raises(ssl.SSLError, match="CERTIFICATE_REQUIRED"):
            with context.wrap_socket(raw) as channel:
                channel.recv(1)
    # One with another study's client certificate, trusting this study's
    # scheduler, gets no connection either.
    stranger = make(tools, tmp_path / "other", sweep_env)
    cert, key = security.certificate_files(stranger, "client")
    foreign = Security(tls_ca_file=os.path.join(tls_cluster.folder, "ca.pem"), tls_client_cert=cert,
                       tls_client_key=key, require_encryption=True)
    with pytest.raises(OSError):
        Client(tls_cluster.address, timeout="5s", security=foreign)


def test_client_options_table(tmp_path, tools, sweep_env, monkeypatch):
    monkeypatch.delenv(security.ENVIRONMENT, raising=False)
    folder = make(tools, tmp_path / "certs", sweep_env)
    assert security.client_options("tcp://127.0.0.1:8786") == {}
    assert security.client_options("tls://10.0.0.5:8786", folder)["security"].require_encryption
    cases = [("tls://10.0.0.5:8786", None, "speaks TLS"),
             ("tcp://10.0.0.5:8786", folder, "is not tls://"),
             ("tls://10.0.0.5:8786", str(tmp_path / "nowhere"), "ca.pem: missing")]
    for address, given, message in cases:
        with pytest.raises(StudyError) as caught:
            security.client_options(address, given)
        assert message in caught.value.messages[0]


def test_spot_check_finds_a_forged_result():
    honest = {"status": "ok", "outcome": "PASS", "kpis": [{"name": "peak", "value": 1.0}], "criteria": [],
              "worker": "w1", "wall_seconds": 3.0}
    forged = dict(honest, kpis=[{"name": "peak", "value": 0.5}], worker="w2")
    jobs = [({"case_id": "a"}, honest), ({"case_id": "b"}, forged)]
    # Where and how long a case ran is not part of its outputs.
    assert security.output_hash(honest) == security.output_hash(dict(honest, worker="x", wall_seconds=9.0))
    checked, mismatches = security.spot_check(jobs, lambda job: dict(honest), share=1.0)
    assert checked == 2
    assert [(m[0]["case_id"], m[1]) for m in mismatches] == [("b", "w2")]
    checked, mismatches = security.spot_check(jobs[:1], lambda job: dict(honest), share=0.01)
    assert (checked, mismatches) == (1, [])


def test_a_worker_whose_output_differs_loses_its_cases(tmp_path):
    import io
    from tarvelo_sweep import database
    db = database.connect(str(tmp_path / "s.sqlite"))
    honest = {"status": "ok", "outcome": "PASS", "kpis": [], "criteria": []}
    received = []
    db.execute("INSERT INTO sweeps (sweep, started_utc, library, library_sha256, scheduler, cases_in_study, "
               "cases_to_run) VALUES (7, 'now', 'lib', 'x', 'tls://10.0.0.5:8786', 3, 3)")
    for case_id, who in (("a1", "w1"), ("a2", "w1"), ("b1", "w2")):
        db.execute("INSERT INTO cases (case_id, case_index, library_sha256, parameters, overrides, status, "
                   "outcome, message, stderr_tail, worker, sweep, finished_utc, summary_text) "
                   "VALUES (?, 0, 'x', '{}', '[]', 'ok', 'PASS', '', '', ?, 7, 'now', '')", (case_id, who))
        sent = dict(honest, worker=who, outcome="FAIL" if case_id == "a2" else "PASS")
        received.append(({"case_id": case_id}, sent))
    db.commit()
    stream = io.StringIO()
    checked, mismatches = security.check_workers(db, 7, received, lambda job: dict(honest), stream, share=1.0)
    assert checked == 3 and [m[1] for m in mismatches] == ["w1"]
    rows = dict(db.execute("SELECT case_id, status FROM cases").fetchall())
    assert rows == {"a1": "error", "a2": "error", "b1": "ok"}
    assert "the worker w1 is not trusted" in stream.getvalue()
    assert "--retry-errors" in stream.getvalue()
