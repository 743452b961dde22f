"""Fixtures of the sweep tests: the built tarvelo program and library (from
CTest's environment, else the build tree), small studies, and a real Dask
scheduler with workers on 127.0.0.1."""
import os
import signal
import socket
import subprocess
import sys
import textwrap
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))
PYTHON = "/usr/bin/python3"


def _tool(variable, default):
    path = os.environ.get(variable) or default
    if not os.path.exists(path):
        pytest.exit(f"{path} does not exist: build the project (or set {variable})", returncode=1)
    return os.path.abspath(path)


@pytest.fixture(scope="session")
def tools():
    build = os.environ.get("TARVELO_BUILD_DIR", os.path.join(SOURCE, "build"))
    cli = _tool("TARVELO_CLI", os.path.join(build, "cli", "tarvelo"))
    library = _tool("TARVELO_DLL", os.path.join(build, "src", "Tarvelo_DLL.so"))
    return {"cli": cli, "library": library}


@pytest.fixture
def sweep_env(tools):
    env = dict(os.environ, TARVELO_DLL=tools["library"], MPLBACKEND="Agg")
    env.pop("TARVELO_SCHEDULER", None)
    return env


# 40 short cases: start-up, connection at 3.3 s, 0.5 pu from 3.5 s (ramped
# over 1 s), a dip at 5.6 s, 7 s in all; weak grids and deep dips fail.
SMALL_STUDY = """
[study]
name = "small"
scenario = "default"
time_limit = "60 s"

[set]
duration = "7 s"
steady_window = ["5.0 s", "5.5 s"]
"command.1.active_power" = 0.5
"event.0.start" = "5.6 s"

[[axis]]
key = "plant.short_circuit_ratio"
values = [1.5, 3, 5, 10]

[[axis]]
key = "event.0.magnitude"
start = 0.1
stop = 0.9
count = 5

[[axis]]
key = "event.0.duration"
values = ["100 ms", "300 ms"]
"""


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(text).lstrip("\n"))
    return str(path)


@pytest.fixture
def small_study(tmp_path):
    return write(tmp_path / "small.toml", SMALL_STUDY)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"the scheduler exited with {process.returncode}")
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.1)
    raise RuntimeError(f"nothing listens on 127.0.0.1:{port} after {timeout} s")


class DaskCluster:
    """A `dask scheduler` and `dask worker` processes on 127.0.0.1, each in a
    process group of its own so that stop() ends it with its children."""

    def __init__(self, tmp_path):
        self.port = free_port()
        self.address = f"tcp://127.0.0.1:{self.port}"
        self.processes = []
        self.workers = []
        self.log_dir = tmp_path
        # Workers get no PYTHONPATH: the task's code travels with it.
        self.env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        self.scheduler = self._start("scheduler", [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host",
                                                   "127.0.0.1", "--port", str(self.port), "--no-dashboard",
                                                   "--dashboard-address", "127.0.0.1:0"])
        wait_for_port(self.port, self.scheduler, 30)

    def _start(self, name, command):
        log = open(os.path.join(self.log_dir, f"{name}-{len(self.processes)}.log"), "wb")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=self.env,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def add_worker(self, processes=1, nanny=False):
        command = [PYTHON, "-m", "distributed.cli.dask_worker", self.address, "--host", "127.0.0.1",
                   "--nthreads", "1", "--no-dashboard", "--dashboard-address", "127.0.0.1:0"]
        command += ["--nworkers", str(processes)] if nanny else ["--no-nanny"]
        worker = self._start("worker", command)
        self.workers.append(worker)
        return worker

    def wait_for_workers(self, n, timeout=60):
        from distributed import Client
        with Client(self.address, timeout="20s") as client:
            client.wait_for_workers(n, timeout=timeout)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


@pytest.fixture
def dask_cluster(tmp_path):
    cluster = DaskCluster(tmp_path)
    try:
        yield cluster
    finally:
        cluster.stop()
