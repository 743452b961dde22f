"""The examples in examples/ run as a user runs them (each checks its own
result and writes its figure)."""
import glob
import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

EXAMPLES = sorted(glob.glob(os.path.join(SOURCE_DIR, "examples", "*.py")))


def test_the_documented_examples_are_there():
    names = [os.path.basename(p) for p in EXAMPLES]
    assert {"sag_study.py", "compare_gains.py", "replay_trace.py"} <= set(names)


@pytest.mark.parametrize("path", EXAMPLES, ids=os.path.basename)
def test_example_runs(path, tmp_path):
    done = subprocess.run([sys.executable, path], cwd=tmp_path, capture_output=True, text=True, errors="replace",
                          env=dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
    figure = tmp_path / (os.path.basename(path)[:-3] + ".png")
    assert figure.stat().st_size > 10000
