"""tarvelo scan --scheduler: every frequency of an admittance scan is a case
on the Dask scheduler the sweeps use, written to the resumable database
scan.sqlite of the scan's output folder as it ends (one transaction each,
as a study's cases are). A rerun of the same command runs only the
frequencies missing for this scenario, instant, injection and library
build; then the program joins the points into its usual tables and plots."""
import hashlib
import os
import sqlite3
import subprocess
import sys

from . import database, scan_worker
from .cases import find_tools
from .study import StudyError

CASE_TIME_LIMIT = 3600.0  # s for one frequency
# Options the cases do not take: the grid, the printed frame, the plots,
# and where and how the cases run.
JOINING_ONLY = {"--grid-scr": 1, "--grid-xr": 1, "--frame": 1, "--no-plots": 0}
DRIVER_ONLY = {"--scheduler": 1, "--tls": 1, "-j": 1, "--jobs": 1, "-o": 1, "--output": 1}
WITH_VALUE = {"--at", "--from", "--to", "--points", "--frame", "--amplitude", "--tones", "--grid-scr", "--grid-xr",
              "-j", "--jobs", "-o", "--output", "--set", "--library", "--dll", "--scheduler", "--tls"}

SCHEMA = """
CREATE TABLE IF NOT EXISTS scan_cases (
  case_id TEXT PRIMARY KEY,   -- hash of the scenario as run, the instant, the injection, the frequency, the library
  hz REAL NOT NULL,           -- Hz, frame frequency
  points TEXT NOT NULL,       -- the case's operating point and point, as `tarvelo scan --case-output` writes them
  worker TEXT,
  wall_seconds REAL,          -- s, on the worker
  finished_utc TEXT NOT NULL
);
"""


def split_arguments(argv):
    """(options of the driver, arguments for the cases, arguments for
    joining). A scenario file becomes an absolute path: the cases run in
    scratch folders."""
    own, cases, joining = {}, [], []
    i = 0
    while i < len(argv):
        arg = argv[i]
        value = argv[i + 1] if arg in WITH_VALUE and i + 1 < len(argv) else None
        if arg in WITH_VALUE and value is None:
            raise StudyError([f"{arg} needs a value"])
        if arg in DRIVER_ONLY:
            own[arg] = value
        else:
            if not arg.startswith("-") and os.path.isfile(arg):
                arg = os.path.abspath(arg)
            words = [arg] + ([value] if value is not None else [])
            joining += words
            if arg not in JOINING_ONLY:
                cases += words
        i += 2 if value is not None else 1
    return own, cases, joining


def read_plan(cli, case_args):
    """The program's plan: (name, [(index, hz, lead, window)], the text every
    case's identity is made of)."""
    done = subprocess.run([cli, "scan"] + case_args + ["--plan"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        lines = done.stderr.decode("utf-8", "replace").strip().splitlines() or [f"status {done.returncode}"]
        raise StudyError([line.removeprefix("tarvelo scan: ") for line in lines])
    text = done.stdout.decode("utf-8")
    head, _, scenario = text.partition("scenario\n")
    name, frequencies = None, []
    for line in head.splitlines():
        fields = line.split("\t")
        if fields[0] == "name":
            name = fields[1]
        elif fields[0] == "frequency":
            frequencies.append((int(fields[1]), float(fields[2]), fields[2], fields[3], fields[4]))
    common = "\n".join(line for line in head.splitlines() if not line.startswith("frequency")) + "\n" + scenario
    return name, frequencies, common


def case_id(common, library_sha256, frequency):
    _, _, hz, lead, window = frequency
    text = f"{common}\nlibrary {library_sha256}\nfrequency {hz} {lead} {window}\n"
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def connect(path):
    try:
        db = sqlite3.connect(path, timeout=30)
        if os.path.getsize(path) > 0:
            verdict = db.execute("PRAGMA quick_check").fetchone()[0]
            if verdict != "ok":
                raise sqlite3.DatabaseError(verdict.splitlines()[0])
        db.execute("PRAGMA journal_mode=WAL")
        db.executescript(SCHEMA)
        return db
    except sqlite3.DatabaseError as e:
        raise database.fault(path, e, "opening it", "nothing was changed",
                             "move it aside to scan afresh, or restore a copy") from None


def run(argv, stream=sys.stderr):
    """Runs the scan's missing frequencies on the scheduler, then joins them;
    returns the exit status."""
    import cloudpickle
    from distributed import as_completed
    from distributed.utils import CancelledError
    from .runner import SchedulerLost, _client

    own, case_args, joining = split_arguments(argv)
    scheduler = own.get("--scheduler")
    if own.get("--tls"):
        from .security import ENVIRONMENT
        os.environ[ENVIRONMENT] = own["--tls"]
    given = [case_args[k + 1] for k, a in enumerate(case_args[:-1]) if a in ("--library", "--dll")]
    tools = find_tools(None, given[-1] if given else None)
    if not given:  # the cases' machines take the same file
        case_args += ["--library", tools.library]
    name, frequencies, common = read_plan(tools.cli, case_args)
    output = os.path.abspath(own.get("-o") or own.get("--output") or os.path.join("scan-out", name))
    os.makedirs(output, exist_ok=True)
    path = os.path.join(output, "scan.sqlite")
    db = connect(path)
    ids = [case_id(common, tools.library_sha256, f) for f in frequencies]
    done = {row[0] for row in db.execute("SELECT case_id FROM scan_cases")}
    todo = [(f, i) for f, i in zip(frequencies, ids) if i not in done]
    if len(todo) < len(frequencies):
        print(f"tarvelo scan: {len(frequencies) - len(todo)} of {len(frequencies)} frequencies already in {path}; "
              f"running the other {len(todo)}", file=stream)
    failures, lost = [], None
    if todo:
        cloudpickle.register_pickle_by_value(scan_worker)
        try:
            with _client(scheduler, None) as (client, where):
                print(f"tarvelo scan: {len(todo)} frequencies on {where}; results in {path}", file=stream)
                futures = []
                for (index, hz, *_), identity in todo:
                    job = {"cli": tools.cli, "args": case_args + ["--case", str(index)],
                           "time_limit": CASE_TIME_LIMIT, "case_id": identity}
                    future = client.submit(scan_worker.run_scan_case, job, key=f"tarvelo-scan-{identity}", pure=False)
                    futures.append(future)
                for future in as_completed(futures):
                    try:
                        result = future.result()
                    except CancelledError:
                        lost = where
                        break
                    except Exception as e:  # the task itself failed: not written, the rerun retries it
                        result = {"status": "error", "message": f"{type(e).__name__}: {e}"}
                    if result["status"] != "ok":
                        failures.append(result["message"])
                        continue
                    hz = next(f[1] for f, i in todo if i == result["case_id"])
                    try:
                        with db:
                            db.execute("INSERT OR IGNORE INTO scan_cases VALUES (?, ?, ?, ?, ?, ?)",
                                       (result["case_id"], hz, result["points"], result.get("worker"),
                                        result.get("wall_seconds"), database.utc_now()))
                    except sqlite3.DatabaseError as e:
                        raise database.fault(path, e, "writing a frequency", "the frequencies written before stay",
                                             "free space, then rerun the same command") from None
        except KeyboardInterrupt:
            count = db.execute("SELECT count(*) FROM scan_cases").fetchone()[0]
            print(f"tarvelo scan: interrupted; the frequencies done are in {path}; run the same command again "
                  f"to run the rest ({count} rows there)", file=stream)
            return 130
    rows = dict(db.execute("SELECT case_id, points FROM scan_cases"))
    db.close()
    missing = sum(1 for i in ids if i not in rows)
    if lost is not None:
        raise SchedulerLost(f"the scheduler at {lost} was lost; {len(ids) - missing} frequencies done, {missing} to "
                            "run; rerun the same command to continue")
    if missing:
        print(f"tarvelo scan: {missing} of {len(ids)} frequencies failed (first: {failures[0] if failures else '?'}); "
              f"the others are kept in {path}; rerun the same command to retry them", file=stream)
        return 1
    points = os.path.join(output, "scan_points.txt")
    with open(points, "w", encoding="utf-8") as f:
        for identity in ids:
            f.write(rows[identity])
    return subprocess.run([tools.cli, "scan"] + joining + ["--points-from", points, "-o", output]).returncode


def main(argv):
    """The exit status of `tarvelo scan --scheduler`; every fault one line."""
    from .runner import SchedulerLost
    try:
        return run(argv)
    except StudyError as e:
        for message in e.messages:
            print(f"tarvelo scan: {message}", file=sys.stderr)
        return 2
    except (database.DatabaseFault, SchedulerLost) as e:
        print(f"tarvelo scan: {e}", file=sys.stderr)
        return e.status
    except OSError as e:
        print(f"tarvelo scan: {e.filename or 'the output folder'}: cannot be written ({e.strerror or e}); the "
              "frequencies done stay in scan.sqlite; free space or choose another folder, then rerun", file=sys.stderr)
        return 3
