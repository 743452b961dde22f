"""Benchmarks of the study runner (docs/performance.md, "Study sweeps"):
  1. scheduling overhead per case: a sweep's time per case on one worker
     against the case's own process time, and against the default case
     run alone;
  2. 200 cases on 8 local workers against 1;
  3. the same through a TCP scheduler with 2 workers of 4 processes each.
Run from the project root after building:
  /usr/bin/python3 python/sweep_bench/run_sweep_benchmarks.py [--cases-study studies/bench_default_200.toml]
Each sweep writes into a fresh temporary folder (no resume)."""
import argparse
import os
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "python"))
from tarvelo_sweep import sweep  # noqa: E402

PYTHON = "/usr/bin/python3"


def case_alone(cli, library, repeats):
    """Wall time of `tarvelo sweep case default` as a process of its own."""
    times = []
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(repeats):
            t = time.monotonic()
            subprocess.run([cli, "sweep", "case", "default", "--library", library], cwd=folder, check=True,
                           stdout=subprocess.DEVNULL)
            times.append(time.monotonic() - t)
    return statistics.median(times)


def run(study, cli, library, **options):
    with tempfile.TemporaryDirectory() as folder:
        result = sweep(study, output=folder, cli=cli, library=library, progress=False, report=False, **options)
        db = sqlite3.connect(result.database)
        in_worker = [w for (w,) in db.execute("SELECT wall_seconds FROM cases")]
        statuses = dict(db.execute("SELECT status, count(*) FROM cases GROUP BY status"))
        db.close()
    return result, in_worker, statuses


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tcp_cluster(workers, processes):
    port = free_port()
    started = [subprocess.Popen([PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                                 str(port), "--no-dashboard", "--dashboard-address", "127.0.0.1:0"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)]
    address = f"tcp://127.0.0.1:{port}"
    time.sleep(2)
    for _ in range(workers):
        started.append(subprocess.Popen([PYTHON, "-m", "distributed.cli.dask_worker", address, "--host", "127.0.0.1",
                                         "--nworkers", str(processes), "--nthreads", "1", "--no-dashboard",
                                         "--dashboard-address", "127.0.0.1:0"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
    from distributed import Client
    with Client(address, timeout="30s") as client:
        client.wait_for_workers(workers * processes, timeout=120)
    return address, started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--study", default=os.path.join(ROOT, "studies", "bench_default_200.toml"))
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "cli", "tarvelo"))
    parser.add_argument("--library", default=os.path.join(ROOT, "build", "src", "Tarvelo_DLL.so"))
    args = parser.parse_args()
    print(f"machine: {os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} at the start")

    alone = case_alone(args.cli, args.library, 15)
    print(f"default case alone (tarvelo sweep case default, 14 simulated s, process included): {alone * 1e3:.0f} ms "
          "(median of 15)")

    one, in_worker, statuses = run(args.study, args.cli, args.library, workers=1)
    n = one.ran
    per_case = one.loop_seconds / n
    worker_mean = statistics.mean(in_worker)
    print(f"1 local worker:  {n} cases in {one.loop_seconds:.2f} s ({per_case * 1e3:.0f} ms a case; the case's "
          f"process as the worker timed it {worker_mean * 1e3:.0f} ms); {one.wall_seconds:.2f} s with the cluster's "
          f"start and stop; {statuses}")
    print(f"scheduling overhead per case: {(per_case - worker_mean) * 1e3:.1f} ms = "
          f"{100 * (per_case - worker_mean) / alone:.1f} % of the default case alone")

    eight, _, statuses = run(args.study, args.cli, args.library, workers=8)
    print(f"8 local workers: {n} cases in {eight.loop_seconds:.2f} s; {eight.wall_seconds:.2f} s with the cluster's "
          f"start and stop; speed-up {one.loop_seconds / eight.loop_seconds:.2f} x (whole command "
          f"{one.wall_seconds / eight.wall_seconds:.2f} x); {statuses}")

    address, processes = tcp_cluster(2, 4)
    try:
        tcp, _, statuses = run(args.study, args.cli, args.library, scheduler=address)
    finally:
        for p in reversed(processes):
            os.killpg(p.pid, 15)
        for p in processes:
            p.wait(timeout=30)
    print(f"TCP scheduler, 2 workers x 4 processes: {n} cases in {tcp.loop_seconds:.2f} s; {tcp.wall_seconds:.2f} s "
          f"with connecting; {100 * (tcp.loop_seconds / eight.loop_seconds - 1):+.1f} % against 8 local workers; "
          f"{statuses}")
    print(f"load average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
