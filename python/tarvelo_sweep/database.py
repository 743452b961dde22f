"""The results database of a study: one SQLite file, WAL mode, written only
by the client, a group of whole cases per transaction. A case's identifier
is its primary key, so a case is written once, whatever Dask retried; a
group that is not committed is not there at all, and its cases run again."""
import datetime
import json
import os
import sqlite3

SCHEMA = """
CREATE TABLE IF NOT EXISTS study (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  study_file TEXT NOT NULL,
  study_text TEXT NOT NULL,
  scenario TEXT NOT NULL,          -- built-in name or path of the base scenario
  scenario_text TEXT NOT NULL,
  sampling TEXT NOT NULL,
  axes TEXT NOT NULL,              -- JSON list of {key, label, kind}
  updated_utc TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sweeps (      -- one row per run of the command
  sweep INTEGER PRIMARY KEY AUTOINCREMENT,
  started_utc TEXT NOT NULL,
  finished_utc TEXT,
  library TEXT NOT NULL,
  library_sha256 TEXT NOT NULL,
  scheduler TEXT NOT NULL,
  workers INTEGER,
  cases_in_study INTEGER NOT NULL,
  cases_to_run INTEGER NOT NULL,
  cases_written INTEGER NOT NULL DEFAULT 0,
  ended TEXT                        -- complete, interrupted, scheduler lost, failed; NULL: killed
                                    -- (cases_written and finished_utc follow every case's commit)
);
CREATE TABLE IF NOT EXISTS cases (
  case_id TEXT PRIMARY KEY,         -- hash of the resolved scenario and the library build
  case_index INTEGER NOT NULL,      -- place in the study's expansion
  library_sha256 TEXT NOT NULL,
  parameters TEXT NOT NULL,         -- JSON {axis key: value}
  overrides TEXT NOT NULL,          -- JSON [[key, TOML value]]: every --set of the case
  status TEXT NOT NULL CHECK (status IN ('ok', 'failed', 'error', 'timeout')),
  outcome TEXT,                     -- PASS, FAIL, XFAIL, XPASS (criteria ran)
  message TEXT NOT NULL,            -- why a case is in error or timed out
  exit_status INTEGER,              -- of the case's process; negative: the signal
  stderr_tail TEXT NOT NULL,
  wall_seconds REAL,                -- s, on the worker
  worker TEXT,
  sweep INTEGER REFERENCES sweeps(sweep),
  finished_utc TEXT NOT NULL,
  summary_text TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS case_parameters (
  case_id TEXT NOT NULL REFERENCES cases(case_id),
  key TEXT NOT NULL,
  value REAL,                       -- numeric values
  value_text TEXT NOT NULL,         -- as written to the scenario
  PRIMARY KEY (case_id, key)
);
CREATE TABLE IF NOT EXISTS kpis (
  case_id TEXT NOT NULL REFERENCES cases(case_id),
  name TEXT NOT NULL,
  unit TEXT NOT NULL,
  value REAL,                       -- NULL: not defined for this case (no trip, no event)
  PRIMARY KEY (case_id, name)
);
CREATE TABLE IF NOT EXISTS criteria (
  case_id TEXT NOT NULL REFERENCES cases(case_id),
  name TEXT NOT NULL,
  passed INTEGER NOT NULL,
  value REAL,                       -- as the criterion states it, in `unit`
  unit TEXT NOT NULL,
  detail TEXT NOT NULL,
  limit_value REAL,                 -- the criterion's limit, in `unit` (NULL: none as one number)
  PRIMARY KEY (case_id, name)
);
"""


class DatabaseFault(Exception):
    """The database cannot be read or written: one line naming the file,
    what happened, what was kept and what to do; status 2 for a file that
    is not a sound study database (input), 3 for the disk (environment)."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


# SQLite's words for a fault of the disk rather than of the file.
_DISK_WORDS = ("disk is full", "disk I/O error", "unable to open", "readonly", "read-only")


def fault(path, error, doing, kept, todo):
    """A DatabaseFault from a sqlite3 or OS error met while `doing`."""
    text = str(error).splitlines()[0] if str(error) else type(error).__name__
    disk = isinstance(error, OSError) or any(w in text for w in _DISK_WORDS)
    what = "cannot be written or read on its disk" if disk else "is not a sound study database"
    return DatabaseFault(f"{path}: {what} ({text}) while {doing}; {kept}; {todo}", 3 if disk else 2)


def check_sound(db, path):
    """Refuses a damaged file before anything is counted or written from it."""
    try:
        verdict = db.execute("PRAGMA quick_check").fetchone()[0]
        db.execute("SELECT COUNT(*) FROM cases").fetchone()
    except sqlite3.DatabaseError as e:
        raise fault(path, e, "opening it", "nothing was changed",
                    "move it aside to start afresh, or restore a copy") from None
    if verdict != "ok":
        raise DatabaseFault(f"{path}: is not a sound study database ({verdict.splitlines()[0]}) while opening it; "
                            "nothing was changed; move it aside to start afresh, or restore a copy", 2)


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def connect(path):
    """The study's database, made if absent; a damaged file or a disk that
    cannot take it is a DatabaseFault."""
    try:
        db = sqlite3.connect(path, timeout=30)
        if os.path.getsize(path) > 0:
            check_sound(db, path)
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("PRAGMA synchronous=NORMAL")
        db.execute("PRAGMA foreign_keys=ON")
        db.executescript(SCHEMA)
        # Databases of earlier builds lack the criteria's limit.
        if "limit_value" not in [row[1] for row in db.execute("PRAGMA table_info(criteria)")]:
            db.execute("ALTER TABLE criteria ADD COLUMN limit_value REAL")
    except sqlite3.DatabaseError as e:
        raise fault(path, e, "opening it", "nothing was changed",
                    "free space or move the file aside, then run the same command again") from None
    return db


def write_study(db, study, scenario_text):
    axes = [{"key": a.key, "label": a.title, "kind": a.kind} for a in study.axes]
    with db:
        db.execute("INSERT OR REPLACE INTO study VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   (study.name, study.description, study.path, study.text, study.scenario, scenario_text,
                    study.sampling, json.dumps(axes), utc_now()))


def done_case_ids(db):
    return {row[0] for row in db.execute("SELECT case_id FROM cases")}


def start_sweep(db, tools, scheduler, cases_in_study, cases_to_run):
    with db:
        cursor = db.execute(
            "INSERT INTO sweeps (started_utc, library, library_sha256, scheduler, cases_in_study, cases_to_run) "
            "VALUES (?, ?, ?, ?, ?, ?)", (utc_now(), tools.library, tools.library_sha256, scheduler, cases_in_study,
                                          cases_to_run))
    return cursor.lastrowid


def finish_sweep(db, sweep, workers, written, ended):
    with db:
        db.execute("UPDATE sweeps SET finished_utc = ?, workers = ?, cases_written = ?, ended = ? WHERE sweep = ?",
                   (utc_now(), workers, written, ended, sweep))


def cases_of_sweep(db, sweep):
    """How many cases this sweep wrote, from the database itself: a Ctrl-C can
    land between a case's commit and the caller's count of it."""
    return db.execute("SELECT COUNT(*) FROM cases WHERE sweep = ?", (sweep,)).fetchone()[0]


def write_case(db, case, tools, result, sweep):
    """One case, in one transaction. False if it was already there (never
    written twice)."""
    return write_cases(db, [(case, result)], tools, sweep) == 1


def write_cases(db, done, tools, sweep):
    """Whole cases, (case, result) pairs, in one transaction; a case already
    there is left as it is. Returns how many were written."""
    written = 0
    try:
        with db:
            for case, result in done:
                if db.execute("SELECT 1 FROM cases WHERE case_id = ?", (case.case_id,)).fetchone():
                    continue
                _insert_case(db, case, tools, result, sweep)
                written += 1
            # The sweep's row counts with every commit: a client killed
            # outright leaves its real count and the time of its last case.
            if sweep is not None and written:
                db.execute("UPDATE sweeps SET cases_written = cases_written + ?, finished_utc = ? WHERE sweep = ?",
                           (written, utc_now(), sweep))
    except sqlite3.DatabaseError as e:
        # The transaction is rolled back: no half-written case is left.
        path = db.execute("PRAGMA database_list").fetchone()[2]
        if len(done) == 1:
            doing, lost = f"writing case {done[0][0].case_id}", "this one is not written"
        else:
            doing = f"writing cases {done[0][0].case_id} .. {done[-1][0].case_id}"
            lost = f"these {len(done)} are not written (they run again)"
        raise fault(path, e, doing, f"every case written before is kept and {lost}",
                    "free space, then run the same command again to run the rest") from None
    return written


def _insert_case(db, case, tools, result, sweep):
    db.execute(
        "INSERT INTO cases VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        (case.case_id, case.index, tools.library_sha256, json.dumps(case.parameters),
         json.dumps(case.overrides), result["status"], result.get("outcome"), result.get("message", ""),
         result.get("exit_status"), result.get("stderr_tail", ""), result.get("wall_seconds"),
         result.get("worker"), sweep, utc_now(), result.get("summary_text", "")))
    text = dict(case.overrides)
    db.executemany("INSERT INTO case_parameters VALUES (?, ?, ?, ?)",
                   [(case.case_id, k, v if isinstance(v, (int, float)) and not isinstance(v, bool) else None,
                     text[k]) for k, v in case.parameters.items()])
    db.executemany("INSERT INTO kpis VALUES (?, ?, ?, ?)",
                   [(case.case_id, name, unit, value) for name, unit, value in result.get("kpis", [])])
    db.executemany("INSERT INTO criteria (case_id, name, passed, value, unit, detail, limit_value) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   [(case.case_id, name, int(c["passed"]), c["value"], c["unit"], c["detail"], c.get("limit"))
                    for name, c in _unique_names(result.get("criteria", []))])


def _unique_names(criteria):
    """Two criteria of one name (two identical events) get " #2", " #3"."""
    seen = {}
    for c in criteria:
        seen[c["name"]] = seen.get(c["name"], 0) + 1
        yield (c["name"] if seen[c["name"]] == 1 else f"{c['name']} #{seen[c['name']]}"), c
