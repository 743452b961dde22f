"""The speed-up of a steady start (docs/performance.md, "Steady-state
start"): the example study run from standstill and from its steady states,
on the same local workers, each into a fresh output folder; the saved states
go into a fresh cache folder, so the steady run includes making them.
Run from the project root after building:
  /usr/bin/python3 python/sweep_bench/steady_start_speedup.py [--study studies/ride_through_scr.toml] [-j 8]"""
import argparse
import os
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "python"))
from tarvelo_sweep import sweep  # noqa: E402
from tarvelo_sweep.study import load_study  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--study", default=os.path.join(ROOT, "studies", "ride_through_scr.toml"))
    parser.add_argument("-j", "--workers", type=int, default=8)
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "cli", "tarvelo"))
    parser.add_argument("--library", default=os.path.join(ROOT, "build", "src", "Tarvelo_DLL.so"))
    args = parser.parse_args()
    # The study file decides its own start; each run here says which it wants.
    steady_in_file = any(k == "initial.state" for k, _ in load_study(args.study).fixed)
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        os.environ["TARVELO_STEADY_CACHE"] = os.path.join(folder, "cache")
        # Steady twice: with the saved states still to make, then with all of
        # them made; standstill again last, as a measure of the machine's drift.
        for name, from_steady in (("standstill", False), ("steady, states made in the run", True),
                                  ("steady, states already made", True), ("standstill again", False)):
            study = args.study
            if steady_in_file and not from_steady:
                study = os.path.join(folder, "standstill.toml")
                with open(args.study, encoding="utf-8") as f:
                    text = f.read().replace('start = "steady"', 'start = "standstill"')
                with open(study, "w", encoding="utf-8") as f:
                    f.write(text)
            started = time.monotonic()
            result = sweep(study, workers=args.workers, output=os.path.join(folder, str(len(rows))), cli=args.cli,
                           library=args.library, progress=False, report=False, from_steady=from_steady)
            wall = time.monotonic() - started
            errors = result.counts["error"] + result.counts["timeout"]
            rows.append((name, result.cases, result.loop_seconds, wall, errors))
        states = len(os.listdir(os.environ["TARVELO_STEADY_CACHE"]))
    print(f"study {os.path.relpath(args.study, ROOT)} on {args.workers} local workers, load average "
          f"{os.getloadavg()[0]:.1f} at the end; {states} saved steady states made")
    print("| start | cases | cases' loop [s] | cases/s | whole command [s] | errors |")
    print("|---|---|---|---|---|---|")
    for name, cases, loop, wall, errors in rows:
        print(f"| {name} | {cases} | {loop:.1f} | {cases / loop:.1f} | {wall:.1f} | {errors} |")
    standstill = (rows[0][2] + rows[3][2]) / 2
    print(f"speed-up of the cases' loop against the mean of the standstill runs: {standstill / rows[1][2]:.2f}x "
          f"(states made in the run), {standstill / rows[2][2]:.2f}x (states already made)")


if __name__ == "__main__":
    main()
