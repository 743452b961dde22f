"""Closed-loop simulation of a scenario, each run in a process of its own.

The controller library keeps process-wide values that every instance in a
process shares, so a run in a process that has already stepped another
instance would differ. Every simulate() therefore runs in a fresh process
(the simulation worker): two runs in one Python session give the same bits
as each run alone, and as `tarvelo sim`.
"""
import concurrent.futures
import contextlib
import json
import math
import os
import subprocess
import tempfile
import warnings

import numpy as np

from . import _tarvelo
from .library import library_path, worker_path
from .scenario import Scenario, ScenarioError

LibraryError = _tarvelo.LibraryError


class SimulationError(RuntimeError):
    """The simulation worker failed for another reason than the scenario or the library."""


class SimulationResult:
    """What one run produced.

    data: DataFrame of the recorded columns (names as in the command's CSV),
        indexed by time in s; units: column name -> unit (SI, "1" if none).
    summary: the run summary (field names and meanings as in the simulator's
        RunSummary; instants that never came are -1); summary_units: their
        units; summary_text: the summary as the command prints it.
    checks: DataFrame of the scenario's criteria (criterion, passed, detail);
        outcome: PASS, FAIL, XFAIL or XPASS, as in `tarvelo check`.
    code_verdicts: per grid code given to simulate(), its verdict on the run
        as `tarvelo check --grid-code` gives it: {"verdict", "points" (count
        per verdict), "findings", "criteria"}; empty without grid codes.
    """

    def __init__(self, scenario, meta, data, folder):
        import pandas as pd
        self.scenario = scenario
        names = meta["columns"]
        self.units = dict(zip(names, meta["units"]))
        self.descriptions = dict(zip(names, meta["descriptions"]))
        self.labels = dict(zip(names, meta["labels"]))  # legend labels of the command's plots
        time = names.index("time")
        columns = [n for n in names if n != "time"]
        self.data = pd.DataFrame(np.delete(data, time, axis=1), index=pd.Index(data[:, time], name="time"),
                                 columns=columns)
        self.summary = _nan_for_null(meta["summary"])
        self.summary_units = meta["summary_units"]
        self.summary_units["disturbances"] = meta["disturbance_units"]
        self.summary_text = meta["summary_text"]
        self.checks = pd.DataFrame(meta["criteria"], columns=["name", "passed", "detail"]).rename(
            columns={"name": "criterion"})
        self.outcome = meta["outcome"]
        self.code_verdicts = meta.get("code_verdicts", {})
        self.steps = meta["steps"]
        self.wall_seconds = meta["wall_seconds"]
        self.folder = folder

    def plot(self):
        """The overview figure of the run (the command's overview.png), as a
        matplotlib Figure."""
        from .plotting import overview_figure
        return overview_figure(self.data, self.labels)

    def __repr__(self):
        return (f"<tarvelo.SimulationResult '{self.scenario.name}': {self.outcome}, {self.steps} steps, "
                f"{len(self.data)} rows x {len(self.data.columns)} columns>")


def _scenario(scenario):
    if isinstance(scenario, Scenario):
        return scenario
    return Scenario.load(os.fspath(scenario))


def _grid_code_args(grid_codes):
    """--grid-code arguments for the worker: a built-in name as it is, a file
    as an absolute path (the worker runs in another folder)."""
    if grid_codes is None:
        return []
    if isinstance(grid_codes, (str, os.PathLike)):
        grid_codes = [grid_codes]
    args = []
    for code in grid_codes:
        code = os.fspath(code)
        if code.endswith(".toml") or os.path.exists(code):
            code = os.path.abspath(code)
        args += ["--grid-code", code]
    return args


def simulate(scenario="default", record_interval=None, library=None, folder=None, grid_codes=None):
    """Runs a scenario (a Scenario, a .toml path or a built-in name) in closed
    loop from standstill, in a fresh process, and returns a SimulationResult.

    record_interval: s between recorded rows (default: the scenario's
    [record] interval). library: the controller library (default as for
    Controller). folder: where the run's working files go (the controller's
    trace files and console output, and the COMTRADE record if the scenario
    asks for one); default: a temporary folder, removed. grid_codes: grid
    codes (built-in names or .toml paths) whose verdicts on the run go into
    result.code_verdicts; a template or an unknown code raises ScenarioError.
    """
    scenario = _scenario(scenario)
    scenario.validate()  # raises ScenarioError with the command's message
    # The worker works in another folder: a relative library path must not depend on it.
    args = [worker_path(), os.path.abspath(library_path(library)), _tarvelo.to_toml_origin(scenario)]
    if record_interval is not None:
        interval = float(record_interval)
        if not (interval > 0.0 and math.isfinite(interval)):
            raise ValueError(f"record_interval: expected a positive number of seconds, got {record_interval!r}")
        # Records are taken on controller steps, as in a scenario's [record]
        # interval: one between two steps would silently become the nearest.
        steps = interval / 50e-6
        if not (abs(steps - round(steps)) <= 1e-6 * steps and round(steps) >= 1):
            below = max(1, math.floor(steps))
            raise ValueError(f"record_interval: {interval * 1e6:g} us is not a whole number of 50 us controller "
                             f"steps (records are taken on steps): use {below * 50} us or {(below + 1) * 50} us")
        args.append(repr(interval))
    args += _grid_code_args(grid_codes)
    if folder is None:
        if scenario.record.comtrade:
            warnings.warn("the scenario asks for a COMTRADE record: give simulate() a folder to keep it",
                          stacklevel=2)
        place = tempfile.TemporaryDirectory(prefix="tarvelo-sim-")
    else:
        os.makedirs(folder, exist_ok=True)
        place = contextlib.nullcontext(os.fspath(folder))
    with place as work:
        done = subprocess.run(args, input=scenario.to_toml().encode("utf-8"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=work, check=False)
    message = done.stderr.decode("utf-8", "replace").strip()
    if done.returncode == 2:
        raise ScenarioError(message)
    if done.returncode == 3:
        raise LibraryError(message)
    if done.returncode != 0:
        raise SimulationError(message or f"the simulation worker ended with status {done.returncode}")
    header, _, payload = done.stdout.partition(b"\n")
    meta = json.loads(header)
    data = np.frombuffer(payload, dtype=np.float64).reshape(meta["rows"], len(meta["columns"]))
    return SimulationResult(scenario.copy(), meta, data, folder)


def _nan_for_null(value):
    """The worker writes a number that is not finite as JSON's null; the
    summary's numbers read back as floats, NaN for those."""
    if value is None:
        return float("nan")
    if isinstance(value, dict):
        return {k: _nan_for_null(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_nan_for_null(v) for v in value]
    return value


def check(names=None, library=None, jobs=None, grid_codes=None):
    """Runs scenarios (default: every built-in one, the grid-code set of
    `tarvelo check`), each in a fresh process, `jobs` at a time (default: the
    processors), and returns the pass/fail table: one row per scenario with
    its outcome (PASS, FAIL, XFAIL expected failure, XPASS unexpected pass),
    simulated duration, the worker's wall time, the failed criteria and the
    reason of an expected failure. The criteria of every scenario are in
    .attrs["criteria"].

    grid_codes: grid codes (built-in names or .toml paths) to judge the runs
    against, as `tarvelo check --grid-code`: one column per code with its
    verdict on the scenario (compliant, not compliant, not assessable, not
    applicable), which no expected failure hides; .attrs["code_verdicts"]
    holds every scenario's verdicts with point counts and findings, and
    .attrs["grid_codes"] each code's verdict over all the scenarios."""
    import pandas as pd
    from .tables import builtin_scenarios
    if names is None:
        names = builtin_scenarios()
    elif isinstance(names, (str, os.PathLike, Scenario)):
        names = [names]
    # Every scenario is read before anything runs; the caller's objects stay as they are.
    scenarios = [_scenario(name).copy() for name in names]
    for s in scenarios:
        s.record.signals = ["time"]  # the table needs the summary only
    workers = jobs or os.cpu_count() or 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(lambda s: simulate(s, record_interval=1.0, library=library, grid_codes=grid_codes),
                                scenarios))
    rows, criteria, verdicts = [], [], []
    for s, r in zip(scenarios, results):
        failed = r.checks[~r.checks["passed"]]
        row = {"scenario": s.name, "outcome": r.outcome, "duration": s.duration,
               "wall_seconds": r.wall_seconds,
               "failed": "; ".join(f"{c}: {d}" for c, d in zip(failed["criterion"], failed["detail"])),
               "expected_failure": s.check.expected_failure}
        for code, v in r.code_verdicts.items():
            row[code] = v["verdict"]
            verdicts.append({"scenario": s.name, "code": code, "verdict": v["verdict"], **v["points"],
                             "findings": "; ".join(v["findings"])})
        rows.append(row)
        for c in r.checks.itertuples(index=False):
            criteria.append({"scenario": s.name, "criterion": c.criterion, "passed": c.passed, "detail": c.detail})
    table = pd.DataFrame(rows).set_index("scenario")
    table.attrs["criteria"] = pd.DataFrame(criteria, columns=["scenario", "criterion", "passed", "detail"])
    columns = ["scenario", "code", "verdict", "compliant", "not compliant", "not assessable", "not applicable",
               "findings"]
    table.attrs["code_verdicts"] = pd.DataFrame(verdicts, columns=columns)
    # Over all scenarios, as the command's last lines: the worst verdict wins.
    order = ["not compliant", "not assessable", "compliant", "not applicable"]
    table.attrs["grid_codes"] = {
        code: next((v for v in order if (table[code] == v).any()), "not applicable")
        for code in dict.fromkeys(v["code"] for v in verdicts)}
    table.attrs["units"] = {"duration": "s", "wall_seconds": "s"}
    return table
