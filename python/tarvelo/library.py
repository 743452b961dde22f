"""Where the controller library is found."""
import os

from . import _tarvelo

FILE_NAME = _tarvelo.library_file_name()
_HERE = os.path.dirname(os.path.abspath(__file__))


def library_path(library=None):
    """The controller library to load: `library` if given, else $TARVELO_DLL,
    else the copy installed next to this package, else the build's own."""
    if library:
        return os.fspath(library)
    env = os.environ.get("TARVELO_DLL")
    if env:
        return env
    beside = os.path.join(_HERE, FILE_NAME)
    if os.path.exists(beside):
        return beside
    try:
        from ._build_paths import library as built
    except ImportError:
        return beside
    return built


def worker_path():
    """The program that runs one simulation in a process of its own."""
    return os.path.join(_HERE, "tarvelo_simulate_worker")
