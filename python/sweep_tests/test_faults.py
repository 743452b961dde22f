"""Faults of the files and the disk around a study: each a one-line
message naming the file, what happened, what was kept and what to do, with
exit status 2 (the file) or 3 (the disk), never a traceback."""
import os
import shutil
import sqlite3
import subprocess
import types

import pytest

from conftest import write
from tarvelo_sweep import database

TINY = """
[study]
name = "tiny"
scenario = "default"
description = "<script>alert(1)</script><img src=x onerror=alert(2)> d\u00e9j\u00e0"

[set]
duration = "1 s"

[[axis]]
key = "plant.short_circuit_ratio"
values = [3, 5]
"""


def sweep(tools, env, *args):
    return subprocess.run([tools["cli"], "sweep", *map(str, args)], capture_output=True, text=True, env=env,
                          timeout=240)


@pytest.fixture(scope="module")
def finished(tmp_path_factory, tools):
    """A study run once: its file and its sound database."""
    folder = tmp_path_factory.mktemp("finished")
    study = write(folder / "tiny.toml", TINY)
    env = dict(os.environ, TARVELO_DLL=tools["library"], MPLBACKEND="Agg")
    done = sweep(tools, env, study, "-o", folder / "out", "--no-report", "-j", "2")
    assert done.returncode == 0, done.stderr
    return study, folder / "out" / "tiny.sqlite"


def _truncated(data):
    return data[:len(data) // 2]


def _damaged(data):
    # Page 2 onwards overwritten: the header still says SQLite.
    return data[:4096] + bytes(range(256)) * 16 + data[8192:]


def _not_a_database(data):
    return b"case_id,status\n1,ok\n" * 10


DAMAGES = [("truncated", _truncated), ("damaged", _damaged), ("not a database", _not_a_database)]
COMMANDS = [
    ("sweep", lambda study, db: [study, "-o", db.parent, "--no-report"]),
    ("dry run", lambda study, db: [study, "-o", db.parent, "--dry-run"]),
    ("report", lambda study, db: ["report", db]),
    ("export", lambda study, db: ["export", db, "-o", db.parent / "x.csv"]),
]


@pytest.mark.parametrize("damage", DAMAGES, ids=[d[0] for d in DAMAGES])
@pytest.mark.parametrize("command", COMMANDS, ids=[c[0] for c in COMMANDS])
def test_a_damaged_database_is_named_and_left_as_it_was(tmp_path, tools, sweep_env, finished, damage, command):
    study, sound = finished
    db = tmp_path / "out" / "tiny.sqlite"
    db.parent.mkdir()
    # Checkpointed, so the file holds every page.
    with sqlite3.connect(sound) as c:
        c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    data = damage[1](sound.read_bytes())
    db.write_bytes(data)
    done = sweep(tools, sweep_env, *command[1](study, db))
    assert done.returncode == 2, done.stdout + done.stderr
    lines = [line for line in done.stderr.strip().splitlines() if ": warning: " not in line]
    assert len(lines) == 1 and "Traceback" not in done.stderr, done.stderr
    assert lines[0].startswith(f"tarvelo sweep: {db}: is not a sound study database"), lines[0]
    assert "nothing was changed" in lines[0] and "move it aside" in lines[0], lines[0]
    assert db.read_bytes() == data, "the damaged file is kept as it was"
    assert "to run" not in done.stdout, "nothing is counted from a damaged file"


def test_a_full_disk_while_writing_a_case_keeps_every_case_before(tmp_path):
    """SQLite's answer to a full disk (SQLITE_FULL), made by a page limit."""
    path = tmp_path / "full.sqlite"
    db = database.connect(str(path))
    tools = types.SimpleNamespace(library_sha256="0" * 64)
    result = {"status": "ok", "summary_text": "x" * 3000, "kpis": [("k", "s", 1.0)], "criteria": []}
    pages = db.execute("PRAGMA page_count").fetchone()[0]
    db.execute(f"PRAGMA max_page_count = {pages + 4}")
    written = 0
    with pytest.raises(database.DatabaseFault) as fault:
        for n in range(100):
            case = types.SimpleNamespace(case_id=f"case{n}", index=n, parameters={"a": n}, overrides=[["a", str(n)]])
            database.write_case(db, case, tools, result, None)
            written += 1
    assert 0 < written < 100
    assert fault.value.status == 3
    message = str(fault.value)
    assert message.startswith(f"{path}: cannot be written or read on its disk (database or disk is full) while "
                              f"writing case case{written}; every case written before is kept"), message
    assert "run the same command again" in message
    db.close()
    check = sqlite3.connect(path)
    assert check.execute("SELECT COUNT(*) FROM cases").fetchone()[0] == written
    assert check.execute("SELECT COUNT(*) FROM kpis").fetchone()[0] == written, "no half-written case"
    check.close()


def test_a_result_file_that_cannot_be_written_is_named(tmp_path, tools, sweep_env, finished):
    study, sound = finished
    copy = tmp_path / "tiny.sqlite"
    shutil.copy(sound, copy)
    done = sweep(tools, sweep_env, "export", copy, "-o", "/proc/no-such/x.csv")
    assert done.returncode == 3, done.stderr
    assert done.stderr.startswith("tarvelo sweep: /proc/no-such/x.csv: cannot be written"), done.stderr
    assert "the results database is kept" in done.stderr and "Traceback" not in done.stderr


def test_summary_shows_outside_text_as_text(tmp_path, tools, sweep_env, finished):
    """A study's description reaches summary.md escaped: no markup from it."""
    study, sound = finished
    copy = tmp_path / "tiny.sqlite"
    shutil.copy(sound, copy)
    done = sweep(tools, sweep_env, "report", copy)
    assert done.returncode == 0, done.stderr
    summary = (tmp_path / "summary.md").read_text(encoding="utf-8")
    assert "&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt; déjà" in summary
    assert "<script" not in summary and "<img" not in summary
