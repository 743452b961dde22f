"""Stepping the controller from Python, as a simulation host does."""
import numpy as np

from . import _tarvelo
from .library import library_path
from .tables import input_names, output_names, parameter_vector

STEP = 50e-6  # s, the controller's base step


class Controller:
    """One controller instance in this process, loaded through the host
    loader from the controller library.

    parameters: None (the defaults), a mapping of parameter names to values,
    or the 20-element ParameterVector. library: path of the library (default:
    $TARVELO_DLL, else the one installed with the package or built with it).

    The instance is created (InitTarveloDLL) on the first step() or run(),
    with that step's inputs and time, as a host creates it when its run
    starts; close() (or leaving a `with` block) terminates it. All instances
    in one process share the library's process-wide values, as in any host:
    for a run from the library's load values, use a fresh process (every
    tarvelo.simulate() run gets one). Like any host, the library writes
    TarveloDLLinput.txt and TarveloDLLoutput.txt into the working folder during
    the first simulated second.
    """

    def __init__(self, parameters=None, library=None):
        # Every element within its meaningful range, as in a scenario file
        # (ValueError otherwise, in the scenario reader's words).
        vector = np.asarray(parameter_vector(parameters), dtype=np.float64)
        self._core = _tarvelo.Controller(library_path(library), vector)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Terminates the instance (TerminateTarveloDLL) and unloads the library."""
        self._core.close()

    @property
    def closed(self):
        return self._core.closed

    @property
    def steps(self):
        """Steps taken so far."""
        return self._core.steps

    @property
    def library(self):
        return self._core.library_path

    @property
    def parameters(self):
        return np.asarray(self._core.parameters)

    def step(self, inputs, time):
        """One 50 us step: the 22 inputs (in table order; a mapping or a
        pandas Series by name also works) at host time `time` (s); returns the
        22 outputs as a numpy array."""
        return self._core.step(_input_row(inputs), float(time))

    def run(self, inputs, start_time=None, out=None):
        """Steps once per row of `inputs` ((N, 22): a numpy array in input
        order, or a DataFrame with the 22 input names as columns) with the
        loop in C++; row k at start_time + k x 50 us (without start_time: at
        the step count's time, 0 for a fresh controller, continuing after
        earlier steps). Returns the (N, 22) outputs: a numpy array, or for a
        DataFrame a DataFrame with the output names and the same index.
        out: a C-contiguous float64 (N, 22) array to write the outputs into,
        as a host reuses its buffer (numpy's out= convention)."""
        frame = _is_frame(inputs)
        array = _input_table(inputs) if frame else inputs
        if out is not None and np.shares_memory(out, array):
            raise ValueError("out: must not share memory with the inputs")
        outputs = self._core.run(array, None if start_time is None else float(start_time), out)
        if frame:
            import pandas as pd
            return pd.DataFrame(outputs, index=inputs.index, columns=output_names)
        return outputs

    def __repr__(self):
        state = "closed" if self.closed else f"{self.steps} steps"
        return f"<tarvelo.Controller {self.library} ({state})>"


def _is_frame(value):
    return type(value).__name__ == "DataFrame" and hasattr(value, "columns")


def _input_table(frame):
    names = [str(c) for c in frame.columns]
    if all(isinstance(c, str) for c in frame.columns):
        missing = [n for n in input_names if n not in names]
        unknown = [n for n in names if n not in input_names]
        if missing or unknown:
            raise ValueError("inputs: the DataFrame's columns must be the 22 input names (tarvelo.input_names)"
                             + (f"; missing: {', '.join(missing)}" if missing else "")
                             + (f"; unknown: {', '.join(unknown)}" if unknown else ""))
        frame = frame[input_names]
    return frame.to_numpy(dtype=np.float64)


def _input_row(inputs):
    if hasattr(inputs, "items") and not isinstance(inputs, np.ndarray):
        keys = list(inputs.keys())
        if all(isinstance(k, str) for k in keys):
            unknown = [k for k in keys if k not in input_names]
            missing = [n for n in input_names if n not in keys]
            if unknown or missing:
                raise ValueError("inputs: expected the 22 input names (tarvelo.input_names)"
                                 + (f"; missing: {', '.join(missing)}" if missing else "")
                                 + (f"; unknown: {', '.join(unknown)}" if unknown else ""))
            return np.array([inputs[n] for n in input_names], dtype=np.float64)
    return np.asarray(inputs, dtype=np.float64)
