"""Admittance scan at the point of connection, by the `tarvelo scan` program
(docs/scan.md): each frequency and axis runs in a process of its own, as the
controller library's process-wide values require.

    table = tarvelo.scan("default", frm=1, to=5000, points=60, grid_scr=1.5)
    table["Ypp_magnitude_S"], table.attrs["stability"]
"""
import os

import pandas as pd

from .library import library_path
from .program import find_program, run_into_folder


class ScanError(RuntimeError):
    """The scan could not run or could not be judged; the message is the program's."""


def scan(scenario="default", *, at=None, frm=1.0, to=5000.0, points=60, amplitude=None, grid_scr=None,
         grid_xr=None, jobs=None, overrides=(), output=None, plots=False, cli=None, library=None):
    """Scans `scenario` (a built-in name or a .toml path) and returns a
    pandas DataFrame of admittance.csv, indexed by frame frequency in Hz:
    the dq and sequence matrices (columns <element>_real_S, _imag_S,
    _magnitude_S, _phase_deg), the Hermitian part's smallest eigenvalue, and
    whether each point could be assessed. attrs: "operating_point" and
    "stability" (the printed text; stability empty without grid_scr),
    "folder" (kept only when `output` is given). Frequencies in Hz, `at` in
    s, overrides as "key=value" strings like --set. Raises ScanError with the
    program's message."""
    words = [find_program(cli, ScanError), "scan", os.fspath(scenario), "--from", repr(float(frm)),
             "--to", repr(float(to)), "--points", str(int(points)), "--library", library_path(library)]
    if at is not None:
        words += ["--at", repr(float(at))]
    if amplitude is not None:
        words += ["--amplitude", repr(float(amplitude))]
    if grid_scr is not None:
        words += ["--grid-scr", repr(float(grid_scr))]
    if grid_xr is not None:
        words += ["--grid-xr", repr(float(grid_xr))]
    if jobs is not None:
        words += ["--jobs", str(int(jobs))]
    for override in overrides:
        words += ["--set", override]
    if not plots:
        words.append("--no-plots")
    with run_into_folder(words, output, "tarvelo-scan-") as (done, folder):
        if done.returncode != 0 and "frequencies assessed" not in done.stdout:
            raise ScanError(done.stderr.strip() or f"tarvelo scan ended with status {done.returncode}")
        table = pd.read_csv(os.path.join(folder, "admittance.csv"), keep_default_na=False,
                            na_values=[""]).set_index("frequency_Hz")
        table["assessable"] = table["assessable"] == "yes"
        text = done.stdout
        start = text.find("operating point")
        table.attrs["operating_point"] = text[start:text.find("\n\n", start)] if start >= 0 else ""
        start = text.find("stability against")
        table.attrs["stability"] = text[start:text.find("\n\n", start)] if start >= 0 else ""
        table.attrs["folder"] = folder if output else None
        if done.returncode != 0:
            table.attrs["stability"] = done.stdout[done.stdout.find("stability"):].strip()
        return table
