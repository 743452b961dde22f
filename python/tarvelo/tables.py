"""Names, units, scales and meanings of the controller's signals and
parameters, read from the one table in include/tarvelo (through the
extension module), and the simulator's catalogues."""
import math
from collections import namedtuple

from . import _tarvelo

Signal = namedtuple("Signal", "element name unit scale description")
Signal.__doc__ = "One input or output: physical value = element value x scale, in unit."

Parameter = namedtuple(
    "Parameter", "element name unit group default minimum maximum acts_after_startup read description")
Parameter.__doc__ = "One element of the ParameterVector passed to InitTarveloDLL."

RecordColumn = namedtuple("RecordColumn", "name unit description digital label")
RecordColumn.__doc__ = "One signal a simulation can record (a column of SimulationResult.data)."

PlantParameter = namedtuple("PlantParameter", "key unit default description")
PlantParameter.__doc__ = "One key of a scenario's [plant] table, in its SI unit."

inputs = tuple(Signal(*row) for row in _tarvelo.input_signals())
outputs = tuple(Signal(*row) for row in _tarvelo.output_signals())
parameters = tuple(Parameter(*row) for row in _tarvelo.parameter_table())
record_columns = tuple(RecordColumn(*row) for row in _tarvelo.record_columns())
plant_parameters = tuple(PlantParameter(*row) for row in _tarvelo.plant_parameter_table())

# Lists, so that df[tarvelo.input_names] selects columns.
input_names = [s.name for s in inputs]
output_names = [s.name for s in outputs]
parameter_names = [p.name for p in parameters]

default_parameters = tuple(p.default for p in parameters)


def builtin_scenarios():
    """Names of the scenarios built into the simulator (`tarvelo sim --list`)."""
    return list(_tarvelo.builtin_scenario_names())


def parameter_vector(values=None):
    """The 20-element ParameterVector: the defaults, overridden by `values`
    (a mapping of parameter names, or a sequence of 20 numbers)."""
    if values is None:
        return list(default_parameters)
    if hasattr(values, "items"):
        vector = list(default_parameters)
        for name, value in values.items():
            if name not in parameter_names:
                raise KeyError(f"no controller parameter '{name}' (known: {', '.join(parameter_names)})")
            vector[parameter_names.index(name)] = float(value)
    else:
        vector = [float(v) for v in values]
    _check_parameter_vector(vector)
    return vector


def _check_parameter_vector(vector):
    # The same rule, in the same words, as the Controller and the scenario
    # reader: a value the controller cannot use is refused here, not when a
    # run starts. (A vector of the wrong length is the Controller's to refuse.)
    for p, value in zip(parameters, vector):
        if not (math.isfinite(value) and p.minimum <= value <= p.maximum):
            unit = "" if p.unit == "1" else " " + p.unit
            raise ValueError(f"parameters: {p.name} (element {p.element}) = {value:g} is outside its "
                             f"meaningful range {p.minimum:g} to {p.maximum:g}{unit}")