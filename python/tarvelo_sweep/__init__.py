"""tarvelo_sweep: study sweeps of the Tarvelo simulator on Dask.

    import tarvelo_sweep
    result = tarvelo_sweep.sweep("studies/ride_through_scr.toml")   # all local cores
    result = tarvelo_sweep.sweep("study.toml", scheduler="tcp://10.0.0.5:8786")
    tarvelo_sweep.export_csv(result.database, "cases.csv")

The command is `tarvelo sweep` (docs/studies.md).
"""
from .report import export_csv, write_report
from .runner import SweepResult, prepare, sweep
from .study import Study, StudyError, expand, load_study

__all__ = ["Study", "StudyError", "SweepResult", "expand", "export_csv", "load_study", "prepare", "sweep",
           "write_report"]
