"""The tables as Python sees them: the defaults are the ParameterVector the
reference runs were made with, names select DataFrame columns, and
parameters can be given by name."""
import numpy as np
import pandas as pd
import pytest

import tarvelo

# The ParameterVector of the reference runs (their README), written out here
# as the independent record of what the library's defaults are.
REFERENCE_RUN_PARAMETERS = [0.25, 0.01, 0.25, 0.01, 0.05, 0.05, 0.05, 0.05, 0, 0,
                            0.03, 0.001, 2.5, 0, 0, 0, 0, 0, 0, 1.100000023841858]


def test_defaults_are_the_reference_runs_parameter_vector():
    assert list(tarvelo.default_parameters) == REFERENCE_RUN_PARAMETERS
    assert list(tarvelo.Scenario.load("default").controller_parameters) == REFERENCE_RUN_PARAMETERS


def test_names_select_columns_and_scales_give_physical_values():
    assert len(tarvelo.input_names) == len(set(tarvelo.input_names)) == 22
    assert len(tarvelo.output_names) == len(set(tarvelo.output_names)) == 22
    frame = pd.DataFrame(np.arange(2 * 23).reshape(2, 23), columns=["extra"] + tarvelo.input_names[::-1])
    assert list(frame[tarvelo.input_names].columns) == tarvelo.input_names
    dc = tarvelo.inputs[tarvelo.input_names.index("dc_link_voltage")]
    assert (dc.element, dc.unit, 0.55 * dc.scale) == (12, "V", 1100.0)
    table = pd.DataFrame(tarvelo.parameters).set_index("name")
    assert table.loc["pll_kp", "element"] == 10 and not table.loc["unused_8", "read"]


def test_parameter_vector_by_name():
    vector = tarvelo.parameter_vector({"lv_reactive_gain": 2.0, "hv_reference_level": 1.2})
    assert vector[12] == 2.0 and vector[19] == 1.2
    assert vector[:12] == REFERENCE_RUN_PARAMETERS[:12]
    with pytest.raises(KeyError, match="no controller parameter 'gain'"):
        tarvelo.parameter_vector({"gain": 1.0})


def test_record_catalogue_and_plant_table_reach_python():
    names = [c.name for c in tarvelo.record_columns]
    assert names[0] == "time" and "out_voltage_pu" in names and "state_inferred" in names
    assert {p.key: p.unit for p in tarvelo.plant_parameters}["filter_inductance"] == "H"
