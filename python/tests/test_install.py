"""The two documented ways to `import tarvelo` without a package registry:
the clone's own virtual environment (python/install-venv.sh, run by
scripts/run.sh), and `cmake --install`."""
import os
import shutil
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


def make_clone(parent, build_dir):
    """A second clone as far as the script can tell: its own copy of the
    script and of the built package (which still loads the real build's
    library through _build_paths.py)."""
    clone = parent / "clone"
    (clone / "python").mkdir(parents=True)
    shutil.copy(os.path.join(SOURCE_DIR, "python", "install-venv.sh"), clone / "python")
    shutil.copytree(os.path.join(build_dir, "python", "tarvelo"), clone / "build" / "python" / "tarvelo")
    return clone


def install(script, *args, system_site, check=True):
    return subprocess.run(["bash", str(script), *map(str, args)], env=clean_env(TARVELO_SYSTEM_SITE=str(system_site)),
                          capture_output=True, text=True, check=check)


def imported_from(python, cwd):
    done = subprocess.run([str(python), "-c", "import tarvelo; print(tarvelo.__file__); "
                           "print(tarvelo.simulate('default', record_interval=0.1).outcome)"],
                          env=clean_env(), cwd=cwd, capture_output=True, text=True, check=True)
    return done.stdout.split()


def test_two_clones_each_import_their_own_build_and_nothing_system_wide(tmp_path, build_dir):
    system_site = tmp_path / "system-site"
    system_site.mkdir()
    first_venv = tmp_path / "first-venv"
    script = os.path.join(SOURCE_DIR, "python", "install-venv.sh")
    first = install(script, build_dir, first_venv, system_site=system_site)
    assert "made the virtual environment" in first.stdout and "imports tarvelo from" in first.stdout
    clone = make_clone(tmp_path, build_dir)
    second = install(clone / "python" / "install-venv.sh", system_site=system_site)  # its defaults: build/, .venv/
    assert f"imports tarvelo from {clone}/build/python" in second.stdout

    assert imported_from(first_venv / "bin" / "python", tmp_path) == [
        os.path.join(os.path.realpath(build_dir), "python", "tarvelo", "__init__.py"), "PASS"]
    assert imported_from(clone / ".venv" / "bin" / "python", tmp_path) == [
        str(clone / "build" / "python" / "tarvelo" / "__init__.py"), "PASS"]
    assert list(system_site.iterdir()) == []
    # The system's numpy is seen from the venv; a second run changes nothing.
    subprocess.run([str(clone / ".venv" / "bin" / "python"), "-c", "import numpy, pandas, matplotlib"],
                   env=clean_env(), check=True)
    again = install(clone / "python" / "install-venv.sh", system_site=system_site)
    assert (again.stdout, again.stderr) == ("", "")


@pytest.mark.parametrize("named_clone, removed", [(True, True), (False, False)])
def test_a_system_pth_of_the_old_installation_goes_only_if_it_names_this_clone(tmp_path, build_dir, named_clone,
                                                                                 removed):
    clone = make_clone(tmp_path, build_dir)
    system_site = tmp_path / "system-site"
    system_site.mkdir()
    named = f"{clone}/build/python" if named_clone else f"{clone}-other/build/python"
    (system_site / "tarvelo.pth").write_text(named + "\n")
    done = install(clone / "python" / "install-venv.sh", system_site=system_site)
    assert (system_site / "tarvelo.pth").exists() != removed
    assert ("removed" in done.stdout) == removed
    assert ("left alone" in done.stderr) != removed


def test_without_a_build_it_says_so_and_makes_nothing(tmp_path):
    clone = tmp_path / "clone"
    (clone / "python").mkdir(parents=True)
    shutil.copy(os.path.join(SOURCE_DIR, "python", "install-venv.sh"), clone / "python")
    done = install(clone / "python" / "install-venv.sh", system_site=tmp_path, check=False)
    assert done.returncode == 1
    assert done.stderr.strip() == f"install-venv.sh: no package in {clone}/build/python (build first: bash scripts/build.sh)"
    assert not (clone / ".venv").exists()


def test_cmake_install_copies_a_working_package_with_its_library(tmp_path, build_dir):
    subprocess.run(["cmake", "--install", build_dir, "--component", "python"],
                   env=clean_env(DESTDIR=str(tmp_path / "root")), check=True, capture_output=True)
    site = [os.path.join(dirpath) for dirpath, dirs, _ in os.walk(tmp_path / "root") if "tarvelo" in dirs]
    assert len(site) == 1 and site[0].endswith("dist-packages")
    done = subprocess.run([sys.executable, "-c", "import tarvelo; print(tarvelo.library_path()); "
                           "print(tarvelo.simulate('default', record_interval=0.1).outcome)"],
                          env=clean_env(PYTHONPATH=site[0]), cwd=tmp_path, capture_output=True, text=True, check=True)
    assert done.stdout.split() == [os.path.join(site[0], "tarvelo", "Tarvelo_DLL.so"), "PASS"]
