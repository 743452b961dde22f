"""tarvelo: the Tarvelo converter controller from Python.

    import tarvelo
    result = tarvelo.simulate("default")           # closed loop, fresh process
    result.data, result.summary, result.checks     # pandas / dict
    result.plot()                                  # matplotlib Figure

    tarvelo.sweep("studies/ride_through_scr.toml") # a study on all cores or a Dask cluster
    tarvelo.scan("default", grid_scr=1.5)          # admittance at the connection (DataFrame)

    with tarvelo.Controller() as c:                # the library, stepped here
        outputs = c.run(inputs)                    # (N, 22) in, (N, 22) out

Names, units and scales of every signal and parameter: tarvelo.inputs,
tarvelo.outputs, tarvelo.parameters (and *_names lists). See docs/python.md
and, for studies, docs/studies.md.
"""
from . import _tarvelo
from ._version import version as __version__
from .controller import STEP, Controller
from .library import library_path
from .scenario import (CheckCriteria, CommandPoint, GridEvent, PlantParameters, RecordSettings, Scenario,
                       ScenarioError, command)
from .scan import ScanError, scan
from .simulation import LibraryError, SimulationError, SimulationResult, check, simulate
from .tables import (Parameter, PlantParameter, RecordColumn, Signal, builtin_scenarios, default_parameters,
                     input_names, inputs, output_names, outputs, parameter_names, parameter_vector, parameters,
                     plant_parameters, record_columns)


def sweep(study, **options):
    """Runs a study file's cases (docs/studies.md): on every local core by
    default, or scheduler="tcp://HOST:PORT". Returns tarvelo_sweep.SweepResult;
    options as tarvelo_sweep.sweep (workers, output, cli, library, ...).
    Dask is imported only when a study runs."""
    from tarvelo_sweep import sweep as run_study
    options.setdefault("library", library_path())
    return run_study(study, **options)


__all__ = [
    "__version__", "STEP", "CheckCriteria", "CommandPoint", "Controller", "GridEvent", "LibraryError",
    "Parameter", "PlantParameter", "PlantParameters", "RecordColumn", "RecordSettings", "ScanError",
    "Scenario", "ScenarioError", "Signal", "SimulationError", "SimulationResult", "builtin_scenarios",
    "check", "command", "default_parameters", "input_names", "inputs", "library_path", "output_names",
    "outputs", "parameter_names", "parameter_vector", "parameters", "plant_parameters", "record_columns",
    "scan", "simulate", "sweep",
]
