"""Benchmarks of the study runner (docs/performance.md, "Study sweeps"):
  1. the per-case compute floor: the study's cases run one after another in
     one `tarvelo sweep cases` process (in-process, no records), the median
     time of a case as the process measured it;
  2. the study's cases per second on 1, 2, 4 and 8 local workers, the
     scaling from 1 to 8, and the ratio of the 8-worker rate to 8 x the
     floor rate;
  3. the same through a TCP scheduler on 127.0.0.1 with 8 worker processes;
  4. 8 local workers with --isolate (a process per case), for comparison;
  5. the database writer's cases per second, grouped and one per commit.
Run from the project root after building:
  /usr/bin/python3 python/sweep_bench/run_sweep_benchmarks.py [--study studies/ride_through_scr.toml]
Each sweep writes into a fresh temporary folder (no resume). Every listener
is on 127.0.0.1."""
import argparse
import json
import os
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import types

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "python"))
from tarvelo_sweep import database, sweep  # noqa: E402
from tarvelo_sweep.runner import COMMIT_CASES, prepare  # noqa: E402

PYTHON = "/usr/bin/python3"


def floor(study, cli, library, count):
    """Median seconds of one case in-process (no records), over the study's first `count` cases."""
    _, tools, _, cases = prepare(study, output=tempfile.mkdtemp(), cli=cli, library=library,
                                 stream=open(os.devnull, "w"))
    scenario = _scenario(study)
    lines = "".join("\x1f".join((c.case_id, *c.set_arguments())) + "\n" for c in cases[:count])
    with tempfile.TemporaryDirectory() as folder:
        started = time.monotonic()
        done = subprocess.run([cli, "sweep", "cases", scenario, "--library", library], input=lines.encode(),
                              cwd=folder, capture_output=True, check=True)
        whole = time.monotonic() - started
    answers = [json.loads(line) for line in done.stdout.decode().splitlines()]
    times = [a["wall_seconds"] for a in answers if "results" in a]
    steps = statistics.mean(a["results"]["steps"] for a in answers if "results" in a)
    return statistics.median(times), whole / len(answers), steps


def _scenario(study):
    from tarvelo_sweep.study import load_study
    return load_study(study, partial=True)[0].scenario


def run(study, cli, library, **options):
    with tempfile.TemporaryDirectory() as folder:
        result = sweep(study, output=folder, cli=cli, library=library, progress=False, report=False, **options)
        db = sqlite3.connect(result.database)
        statuses = dict(db.execute("SELECT status, count(*) FROM cases GROUP BY status"))
        in_cases = db.execute("SELECT SUM(wall_seconds) FROM cases").fetchone()[0]
        db.close()
    # The share of the workers' time spent inside cases (the rest: process
    # starts, scheduling, results): on a machine shared with other jobs the
    # rates fall with the processors left to us, this share much less.
    statuses["busy"] = f"{100 * in_cases / (result.workers * result.loop_seconds):.0f} %"
    return result, statuses


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tcp_cluster(processes):
    port = free_port()
    started = [subprocess.Popen([PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                                 str(port), "--no-dashboard", "--dashboard-address", "127.0.0.1:0"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)]
    address = f"tcp://127.0.0.1:{port}"
    time.sleep(2)
    started.append(subprocess.Popen([PYTHON, "-m", "distributed.cli.dask_worker", address, "--host", "127.0.0.1",
                                     "--nworkers", str(processes), "--nthreads", "1", "--no-dashboard",
                                     "--dashboard-address", "127.0.0.1:0"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
    from distributed import Client
    with Client(address, timeout="30s") as client:
        client.wait_for_workers(processes, timeout=120)
    return address, started


def writer_rate(group, count=4000):
    """Cases per second the database takes, `group` cases a commit, with a
    case of the study's size (28 KPIs, 12 criteria, 3 parameters)."""
    result = {"status": "ok", "outcome": "PASS", "summary_text": "x" * 1500, "wall_seconds": 0.06, "worker": "w",
              "kpis": [(f"kpi_{k}", "s", 0.1 * k) for k in range(28)],
              "criteria": [{"name": f"criterion {k}", "passed": True, "value": 1.0, "limit": 2.0, "unit": "ms",
                            "detail": "d" * 60} for k in range(12)]}
    tools = types.SimpleNamespace(library="x", library_sha256="0" * 64)
    with tempfile.TemporaryDirectory() as folder:
        db = database.connect(os.path.join(folder, "w.sqlite"))
        sweep_id = database.start_sweep(db, tools, "local", count, count)
        cases = [types.SimpleNamespace(case_id=f"{n:064x}", index=n, parameters={"a": n, "b": 0.5, "c": 1.0},
                                       overrides=[["a", str(n)], ["b", "0.5"], ["c", "1.0"]]) for n in range(count)]
        started = time.monotonic()
        for k in range(0, count, group):
            database.write_cases(db, [(c, result) for c in cases[k:k + group]], tools, sweep_id)
        seconds = time.monotonic() - started
        db.close()  # the last connection's close folds the write-ahead log into the file
        size = os.path.getsize(os.path.join(folder, "w.sqlite"))
    return count / seconds, size / count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--study", default=os.path.join(ROOT, "studies", "ride_through_scr.toml"))
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "cli", "tarvelo"))
    parser.add_argument("--library", default=os.path.join(ROOT, "build", "src", "Tarvelo_DLL.so"))
    parser.add_argument("--workers", default="1,2,4,8")
    args = parser.parse_args()
    print(f"machine: {os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} at the start")

    case_seconds, process_seconds, steps = floor(args.study, args.cli, args.library, 48)
    floor_rate = 1.0 / case_seconds
    print(f"compute floor: {case_seconds * 1e3:.1f} ms a case in-process, no records (median of 48; "
          f"{steps:.0f} steps, {case_seconds / steps * 1e9:.0f} ns a step; {process_seconds * 1e3:.1f} ms a case "
          f"with the process's start) = {floor_rate:.1f} cases/s a core, 8 x floor {8 * floor_rate:.0f} cases/s")

    rates = {}
    for n in [int(w) for w in args.workers.split(",")]:
        result, statuses = run(args.study, args.cli, args.library, workers=n)
        rates[n] = result.ran / result.loop_seconds
        print(f"{n} local worker(s): {result.ran} cases in {result.loop_seconds:.2f} s = {rates[n]:.1f} cases/s "
              f"({result.wall_seconds:.2f} s with the cluster's start and stop); {statuses}")
    if 1 in rates and 8 in rates:
        print(f"scaling 1 -> 8 workers: {rates[8] / rates[1]:.2f} x; 8-worker rate / (8 x floor rate) = "
              f"{rates[8] / (8 * floor_rate):.2f}")

    address, processes = tcp_cluster(8)
    try:
        tcp, statuses = run(args.study, args.cli, args.library, scheduler=address)
    finally:
        for p in reversed(processes):
            os.killpg(p.pid, 15)
        for p in processes:
            p.wait(timeout=30)
    tcp_rate = tcp.ran / tcp.loop_seconds
    against = f"; {100 * (tcp_rate / rates[8] - 1):+.1f} % against 8 local workers" if 8 in rates else ""
    print(f"TCP scheduler on 127.0.0.1, 8 worker processes: {tcp.ran} cases in {tcp.loop_seconds:.2f} s = "
          f"{tcp_rate:.1f} cases/s{against}; {statuses}")

    isolated, statuses = run(args.study, args.cli, args.library, workers=8, isolate=True)
    print(f"8 local workers, --isolate (a process per case): {isolated.ran / isolated.loop_seconds:.1f} cases/s; "
          f"{statuses}")

    for group in (1, COMMIT_CASES):
        rate, size = writer_rate(group)
        print(f"database writer, {group} case(s) a commit: {rate:.0f} cases/s, {size / 1024:.1f} KiB a case")
    print(f"load average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
