"""The overview figure of a run, drawn by the same code as the command's
overview.png: the plot script compiled into the simulator (sim/plot), loaded
here as a module."""
import sys
import types

from . import _tarvelo

_module = None


def plot_script():
    """The plot script as a module (its functions take a record: a dict of
    column name to numpy array, time included, and a dict of legend labels)."""
    global _module
    if _module is None:
        module = types.ModuleType("tarvelo._plot_run")
        module.__file__ = "plot_run.py"
        sys.modules[module.__name__] = module  # for pickling by the script's own worker processes
        exec(compile(_tarvelo.plot_script_text(), "sim/plot/plot_run.py", "exec"), module.__dict__)
        _module = module
    return _module


def overview_figure(data, labels):
    """The overview figure of a record (a DataFrame indexed by time), with
    the legend labels of the record's columns."""
    record = {"time": data.index.to_numpy()}
    for name in data.columns:
        record[name] = data[name].to_numpy()
    return plot_script().overview_figure(record, labels)
