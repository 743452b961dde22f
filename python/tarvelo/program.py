"""The `tarvelo` program, run for the package's study commands (scan,
validate): found as the command line finds it, writing into a folder of the
caller's or a scratch folder removed afterwards."""
import contextlib
import os
import shutil
import subprocess
import tempfile


def find_program(cli, error):
    """`cli`, $TARVELO_CLI, `tarvelo` on PATH, or the build's program;
    raises `error` (an exception class) when none is executable."""
    found = cli or os.environ.get("TARVELO_CLI") or shutil.which("tarvelo")
    if not found:
        here = os.path.dirname(os.path.abspath(__file__))
        for guess in (os.path.join(here, "..", "..", "build", "cli", "tarvelo"),
                      os.path.join(here, "..", "cli", "tarvelo")):
            if os.path.exists(guess):
                found = guess
                break
    if not found or not os.access(found, os.X_OK):
        raise error("the tarvelo program was not found: set TARVELO_CLI or pass cli=")
    return os.path.abspath(found)


@contextlib.contextmanager
def run_into_folder(words, output, prefix):
    """Runs `words` + ["--output", folder] and yields (completed process,
    folder): `output` if given, else a scratch folder removed on leaving."""
    scratch = None if output else tempfile.TemporaryDirectory(prefix=prefix)
    folder = os.path.abspath(output) if output else scratch.name
    try:
        yield subprocess.run(words + ["--output", folder], capture_output=True, text=True), folder
    finally:
        if scratch is not None:
            scratch.cleanup()
