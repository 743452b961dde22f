"""Every Python block of docs/python.md runs as written."""
import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

with open(os.path.join(SOURCE_DIR, "docs", "python.md"), encoding="utf-8") as f:
    BLOCKS = re.findall(r"^```python\n(.*?)^```", f.read(), flags=re.S | re.M)


def test_the_page_has_its_examples():
    assert len(BLOCKS) >= 7


@pytest.mark.parametrize("code", BLOCKS, ids=[f"block{k + 1}" for k in range(len(BLOCKS))])
def test_block_runs(code, tmp_path):
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True,
                          errors="replace", env=dict(os.environ, MPLBACKEND="Agg",
                                                     PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
