"""Shared fixtures: where the built command, the reference runs and the
sources are (CTest passes them in the environment), and a way to run code in
a fresh Python process (the controller library's process-wide values start
at their load values only there)."""
import os
import subprocess
import sys

import pytest

SOURCE_DIR = os.environ.get("TARVELO_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE_DIR


@pytest.fixture(scope="session")
def cli():
    path = os.environ.get("TARVELO_CLI")
    if not path or not os.path.exists(path):
        pytest.fail("TARVELO_CLI must name the built `tarvelo` program (CTest sets it)")
    return path


@pytest.fixture(scope="session")
def golden_dir():
    path = os.environ.get("TARVELO_GOLDEN_DIR", os.path.join(SOURCE_DIR, "tests", "data"))
    if not os.path.exists(os.path.join(path, "golden_startup.bin.xz")):
        pytest.fail(f"reference runs not found in {path} (set TARVELO_GOLDEN_DIR)")
    return path


def run_fresh(code, *args, cwd=None):
    """Runs `code` in a fresh interpreter (same tarvelo on the path) and
    returns its completed process; fails the test on a non-zero status."""
    done = subprocess.run([sys.executable, "-c", code, *map(str, args)], cwd=cwd, capture_output=True,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done


@pytest.fixture
def fresh():
    return run_fresh
