"""The two documented ways to `import tarvelo` without a package registry:
the .pth line of python/install-pth.sh, and `cmake --install`."""
import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


@pytest.fixture(scope="module")
def build_dir():
    path = os.environ.get("TARVELO_BUILD_DIR")
    if not path or not os.path.isdir(os.path.join(path, "python", "tarvelo")):
        pytest.fail("TARVELO_BUILD_DIR must name the build folder (CTest sets it)")
    return path


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "TARVELO_DLL")}
    env.update(extra)
    return env


def test_pth_line_makes_the_build_importable(tmp_path, build_dir):
    # A virtual environment stands in for the system interpreter's site folder.
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", str(tmp_path / "env")],
                   check=True)
    python = str(tmp_path / "env" / "bin" / "python")
    script = os.path.join(SOURCE_DIR, "python", "install-pth.sh")
    first = subprocess.run(["bash", script, build_dir], env=clean_env(TARVELO_PYTHON=python), capture_output=True,
                           text=True, check=True)
    assert "tarvelo.pth" in first.stdout
    again = subprocess.run(["bash", script, build_dir], env=clean_env(TARVELO_PYTHON=python), capture_output=True,
                           text=True, check=True)
    assert again.stdout == ""  # already in place: nothing written
    done = subprocess.run([python, "-c", "import tarvelo; print(tarvelo.__file__); "
                           "print(tarvelo.simulate('default', record_interval=0.1).outcome)"],
                          env=clean_env(), cwd=tmp_path, capture_output=True, text=True, check=True)
    assert done.stdout.split() == [os.path.join(os.path.realpath(build_dir), "python", "tarvelo", "__init__.py"),
                                   "PASS"]


def test_cmake_install_copies_a_working_package_with_its_library(tmp_path, build_dir):
    subprocess.run(["cmake", "--install", build_dir, "--component", "python"],
                   env=clean_env(DESTDIR=str(tmp_path / "root")), check=True, capture_output=True)
    site = [os.path.join(dirpath) for dirpath, dirs, _ in os.walk(tmp_path / "root") if "tarvelo" in dirs]
    assert len(site) == 1 and site[0].endswith("dist-packages")
    done = subprocess.run([sys.executable, "-c", "import tarvelo; print(tarvelo.library_path()); "
                           "print(tarvelo.simulate('default', record_interval=0.1).outcome)"],
                          env=clean_env(PYTHONPATH=site[0]), cwd=tmp_path, capture_output=True, text=True, check=True)
    assert done.stdout.split() == [os.path.join(site[0], "tarvelo", "Tarvelo_DLL.so"), "PASS"]
