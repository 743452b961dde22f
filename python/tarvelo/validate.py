"""Model validation against a recording, by the `tarvelo validate` program
(docs/validation.md): the recorded voltage played into the model, simulated
and measured power and current compared window by window.

    result = tarvelo.validate("dip.cfg", scenario="validation/bench_dip.toml")
    result.verdict, result.errors, result.series, result.failures
"""
import dataclasses
import os
import subprocess
import tempfile

import pandas as pd

from .library import library_path
from .program import find_program, run_into_folder


class ValidationError(RuntimeError):
    """The validation could not run (bad record, scenario, options); the message is the program's."""


@dataclasses.dataclass
class ValidationResult:
    """verdict: "pass", "FAIL" or "not assessable". errors: one row per
    window and quantity (index window, quantity) with from_s, to_s and, for
    me, mae and mxe (pu), the value, its tolerance (NaN: not judged) and its
    verdict. series: measured and simulated quantities every 200 us
    (index time_s; columns named as in validation_series.csv without units,
    all pu). failures: the program's "failed: ..." lines. text: the table."""
    verdict: str
    errors: pd.DataFrame
    series: pd.DataFrame
    failures: list
    text: str
    folder: str = None


def _errors(report):
    rows = []
    for window in report["windows"]:
        for quantity, measures in window["quantities"].items():
            row = {"window": window["name"], "quantity": quantity, "from_s": window["from"],
                   "to_s": window["to"], "transient": window["transient"]}
            for name in ("me", "mae", "mxe"):
                row[name + "_pu"] = measures[name]
                row[name + "_tolerance_pu"] = measures[name + "_tolerance"]
                row[name + "_verdict"] = measures[name + "_verdict"]
            rows.append(row)
    table = pd.DataFrame(rows)
    return table.set_index(["window", "quantity"]) if rows else table


def validate(record, *, scenario="default", channels=None, lead_in=None, measured_at=None,
             tolerances=None, low_pass=None, overrides=(), output=None, plots=False, cli=None, library=None):
    """Validates the model of `scenario` (built-in name or .toml path: plant,
    controller parameters, set-points) against `record` (COMTRADE .cfg or
    CSV). channels: six names va,vb,vc,ia,ib,ic (list or comma text);
    lead_in in s; measured_at "poc" or "source"; tolerances a TOML file;
    low_pass: cutoff in Hz of the low-pass both series pass before comparison;
    overrides "key=value" strings like --set. A failed validation is a
    result (verdict "FAIL"); input the program refuses raises
    ValidationError with its message."""
    import json

    words = [find_program(cli, ValidationError), "validate", os.fspath(record), "--scenario",
             os.fspath(scenario), "--library", library_path(library)]
    if channels is not None:
        words += ["--channels", channels if isinstance(channels, str) else ",".join(channels)]
    if lead_in is not None:
        words += ["--lead-in", repr(float(lead_in))]
    if measured_at is not None:
        words += ["--measured-at", measured_at]
    if tolerances is not None:
        words += ["--tolerances", os.fspath(tolerances)]
    if low_pass is not None:
        words += ["--low-pass", repr(float(low_pass))]
    for override in overrides:
        words += ["--set", override]
    if not plots:
        words.append("--no-plots")
    with run_into_folder(words, output, "tarvelo-validate-") as (done, folder):
        if done.returncode not in (0, 1):
            raise ValidationError(done.stderr.strip() or f"tarvelo validate ended with status {done.returncode}")
        with open(os.path.join(folder, "validation.json")) as handle:
            report = json.load(handle)
        series = pd.read_csv(os.path.join(folder, "validation_series.csv"), keep_default_na=False)
        series.columns = [c.split(" [")[0] + ("_s" if c.startswith("time") else "") for c in series.columns]
        series = series.set_index("time_s")
        failures = [line[len("failed: "):] for line in done.stdout.splitlines() if line.startswith("failed: ")]
        with open(os.path.join(folder, "validation.txt")) as handle:
            text = handle.read()
        return ValidationResult(report["verdict"], _errors(report), series, failures, text,
                                folder if output else None)


def make_bench_record(stem, *, scenario="default", overrides=(), cli=None, library=None):
    """Runs `scenario` with the switching bridge and writes a bench-like
    record of the point of connection (anti-aliasing filter, 6.4 kHz, seeded
    noise) as STEM.cfg and STEM.dat, as `tarvelo validate
    --make-bench-record` does. Returns the .cfg's path; raises
    ValidationError with the program's message."""
    stem = os.path.abspath(os.fspath(stem))
    words = [find_program(cli, ValidationError), "validate", "--make-bench-record", stem, "--scenario",
             os.fspath(scenario), "--library", library_path(library)]
    for override in overrides:
        words += ["--set", override]
    with tempfile.TemporaryDirectory(prefix="tarvelo-bench-") as folder:
        done = subprocess.run(words + ["--output", folder], capture_output=True, text=True)
    if done.returncode != 0:
        raise ValidationError(done.stderr.strip() or f"tarvelo validate ended with status {done.returncode}")
    return stem + ".cfg"
