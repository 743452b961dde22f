"""Benchmarks of the tarvelo package (figures for docs/performance.md; not
timed tests).

    PYTHONPATH=build/python /usr/bin/python3 python/bench/run_benchmarks.py [--build build] [--repeat 7]

1. Controller.run over the 90 000 steps of the start-up reference run
   against the C host loop (build/python/tarvelo_host_loop_bench) over the
   same inputs: each run in a fresh process, in a temporary folder (the
   library writes its trace files there during the first second), Init
   included in both; the outputs of both are checked to be the same bits.
   Once from time 0, as the reference run (one run per fresh process), and
   once from 1 s, past the traced first second, 50 passes per process: the
   stepping alone.
2. The same, past the traced first second, in one process: the C host
   loop built as a library (build/python/libtarvelo_host_loop.so, called
   through ctypes) and Controller.run, pass after pass: the same caches and
   the same load for both, the steadiest comparison on a busy machine.
3. tarvelo.simulate("default") in a warm Python session against the wall time
   of `tarvelo sim default` (with its plots, and with --no-plots).

Prints the fastest and the median of the repetitions, and their ratios:
on a loaded machine the fastest is the steadier figure.
"""
import argparse
import lzma
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PYTHON_RUN = """
import sys, time, numpy as np, tarvelo
inputs = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 23)[:, 1:].copy()
start, passes = float(sys.argv[3]), int(sys.argv[4])
c = tarvelo.Controller()
seconds = []
# "out": a buffer the host already has, its pages touched, as the C host
# loop's (np.zeros would leave them to be faulted in during the run).
buffer = np.full((len(inputs), 22), 0.0) if sys.argv[5] == "out" else None
for k in range(passes):
    began = time.perf_counter()
    if start == 0.0:
        out = c.run(inputs, out=buffer)
    else:
        out = c.run(inputs, start_time=start + k * len(inputs) * 50e-6, out=buffer if k > 0 else None)
    seconds.append(time.perf_counter() - began)
    if k == 0:
        out.tofile(sys.argv[2])
c.close()
print("\\n".join(f"{s:.6f}" for s in seconds), file=sys.stderr)
"""


def timed(args, cwd, env=None):
    # A folder of its own: the trace files are new files, not truncated
    # ones; removed at once (12 MB a traced run).
    with tempfile.TemporaryDirectory(dir=cwd) as folder:
        done = subprocess.run(args, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              check=True)
    return [float(line) for line in done.stderr.decode().split()]


def wall(args, cwd):
    started = time.perf_counter()
    subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started


def same_process(build, records, tarvelo, work, passes=100):
    """The C host loop (libtarvelo_host_loop.so, through ctypes) and
    Controller.run in one process, pass after pass over the same inputs,
    past the traced first second: the same caches, the same load."""
    import ctypes
    host = ctypes.CDLL(os.path.join(build, "python", "libtarvelo_host_loop.so"))
    host.HostLoopOpen.restype = ctypes.c_void_p
    host.HostLoopOpen.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_double]
    host.HostLoopPass.restype = ctypes.c_double
    host.HostLoopPass.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_void_p,
                                  ctypes.c_double, ctypes.c_int64]
    host.HostLoopClose.argtypes = [ctypes.c_void_p]
    inputs = np.fromfile(records, dtype=np.float64).reshape(-1, 23)[:, 1:].copy()
    rows = len(inputs)
    c_out, buffer = np.full((rows, 22), 0.0), np.full((rows, 22), 0.0)
    cwd = os.getcwd()
    os.chdir(work)
    try:
        handle = host.HostLoopOpen(tarvelo.library_path().encode(), inputs.ctypes.data, 1.0)
        controller = tarvelo.Controller()
        c_times, out_times, new_times = [], [], []
        for k in range(passes):
            c_times.append(host.HostLoopPass(handle, inputs.ctypes.data, rows, c_out.ctypes.data, 1.0, k * rows))
            start = 1.0 + k * rows / 20000.0
            began = time.perf_counter()
            controller.run(inputs, start_time=start)
            new_times.append(time.perf_counter() - began)
            began = time.perf_counter()
            controller.run(inputs, start_time=start, out=buffer)
            out_times.append(time.perf_counter() - began)
        controller.close()
        host.HostLoopClose(handle)
    finally:
        os.chdir(cwd)
    c_min, c_med = min(c_times), statistics.median(c_times)
    for label, times in (("run(..., out=buffer)", out_times), ("a new output array each", new_times)):
        print(f"start-up run inputs, 90 000 steps from 1 s, one process, {passes} passes each, {label}: "
              f"fastest: C host loop {1e3 * c_min:.2f} ms, Controller.run {1e3 * min(times):.2f} ms, "
              f"{min(times) / c_min:.3f}x; medians: {1e3 * c_med:.2f} ms, {1e3 * statistics.median(times):.2f} ms, "
              f"{statistics.median(times) / c_med:.3f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--golden", default=os.environ.get("TARVELO_GOLDEN_DIR", os.path.join(ROOT, "tests", "data")))
    args = parser.parse_args()
    env = dict(os.environ, PYTHONPATH=os.path.join(args.build, "python"))
    sys.path.insert(0, os.path.join(args.build, "python"))
    import tarvelo

    with tempfile.TemporaryDirectory(prefix="tarvelo-bench-") as work:
        records = os.path.join(work, "golden_startup.bin")
        with lzma.open(os.path.join(args.golden, "golden_startup.bin.xz")) as f, open(records, "wb") as out:
            out.write(f.read())
        host = os.path.join(args.build, "python", "tarvelo_host_loop_bench")
        # From 0 s, as the reference run: one pass per fresh process, Init
        # and the traced first second included. From 1 s: 50 passes in each
        # process over the same inputs; each process's fastest pass is the
        # stepping with the least noise.
        for start, passes, way, what in (
                (0.0, 1, "new", "from 0 s, fresh process each (first second traced), a new output array"),
                (0.0, 1, "out", "from 0 s, fresh process each (first second traced), run(..., out=buffer)"),
                (1.0, 50, "new", "from 1 s (untraced), fastest of 50 passes per process, a new output array each"),
                (1.0, 50, "out", "from 1 s (untraced), fastest of 50 passes per process, run(..., out=buffer)")):
            c_times, py_times = [], []
            for _ in range(args.repeat):
                c_times.append(timed([host, tarvelo.library_path(), records, os.path.join(work, "c.out"), str(start),
                                      str(passes)], work))
                py_times.append(timed([sys.executable, "-c", PYTHON_RUN, records, os.path.join(work, "py.out"),
                                       str(start), str(passes), way], work, env))
            same = np.array_equal(np.fromfile(os.path.join(work, "c.out"), dtype=np.int64),
                                  np.fromfile(os.path.join(work, "py.out"), dtype=np.int64))
            c_best = [min(t) for t in c_times]  # per process: its fastest pass
            py_best = [min(t) for t in py_times]
            c_min, py_min = min(c_best), min(py_best)
            c_med, py_med = statistics.median(c_best), statistics.median(py_best)
            print(f"start-up run inputs, 90 000 steps {what} ({args.repeat} processes each): "
                  f"fastest: C host loop {1e3 * c_min:.2f} ms, Controller.run {1e3 * py_min:.2f} ms, "
                  f"{py_min / c_min:.3f}x; medians: {1e3 * c_med:.2f} ms, {1e3 * py_med:.2f} ms, "
                  f"{py_med / c_med:.3f}x; same output bits: {same}")

        same_process(args.build, records, tarvelo, work)

        cli = os.path.join(args.build, "cli", "tarvelo")
        full, bare, sims, loops = [], [], [], []
        tarvelo.simulate("default")  # warm: pandas imported, files cached
        for _ in range(args.repeat):
            full.append(wall([cli, "sim", "default", "-o", os.path.join(work, "full")], work))
            bare.append(wall([cli, "sim", "default", "--no-plots", "-o", os.path.join(work, "bare")], work))
            started = time.perf_counter()
            result = tarvelo.simulate("default")
            sims.append(time.perf_counter() - started)
            loops.append(result.wall_seconds)
        m_full, m_bare, m_sim = statistics.median(full), statistics.median(bare), statistics.median(sims)
        print(f"default scenario: tarvelo sim {m_full:.3f} s (plots included), --no-plots {m_bare:.3f} s; "
              f"simulate() {m_sim:.3f} s (closed loop in the worker {statistics.median(loops):.3f} s): "
              f"{m_sim / m_full:.2f}x the command, {m_sim / m_bare:.2f}x the command without plots "
              f"(medians of {args.repeat})")


if __name__ == "__main__":
    main()
