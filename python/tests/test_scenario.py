"""Scenarios from Python: the command's messages for bad files, changes made
in Python checked by the same rules, and to_toml() read back to the same
scenario (against Python's own TOML reader for every built-in file)."""
import math
import os
import subprocess
import tomllib

import pytest

import tarvelo

BAD_FILES = [
    ("unknown_key.toml", 'duration = "1 s"\n[plant]\nshort_circuit_ratio = 3\nsrc = 2\n', ":4:1: unknown key 'src'"),
    ("wrong_unit.toml", 'duration = "1 s"\n[plant]\nfilter_inductance = "85 uF"\n', ":3:21: filter_inductance: wrong unit"),
    ("syntax.toml", 'duration = "1 s"\n[[event]\nkind = "voltage"\n', ":2:"),
    ("no_duration.toml", 'name = "x"\n', "needs a duration"),
]


@pytest.mark.parametrize("name, text, expected", BAD_FILES)
def test_bad_scenario_file_raises_the_commands_message(tmp_path, cli, name, text, expected):
    path = tmp_path / name
    path.write_text(text)
    with pytest.raises(tarvelo.ScenarioError) as error:
        tarvelo.Scenario.load(str(path))
    assert expected in str(error.value)
    assert str(error.value).startswith(f"{path}:")
    done = subprocess.run([cli, "sim", str(path), "-o", str(tmp_path / "out")], capture_output=True, text=True)
    assert done.returncode == 2
    assert done.stderr.strip() == f"tarvelo sim: {error.value}"
    with pytest.raises(tarvelo.ScenarioError, match=expected.replace("[", r"\[")):
        tarvelo.simulate(str(path))


def test_non_finite_controller_parameter_in_a_file_is_refused(tmp_path, source_dir):
    text = open(os.path.join(source_dir, "sim", "scenarios", "default.toml")).read()
    path = tmp_path / "nan_gain.toml"
    assert "\n[controller]\n" in text
    path.write_text(text.replace("\n[controller]\n", "\n[controller]\ncurrent_loop_d_kp = nan\n"))
    with pytest.raises(tarvelo.ScenarioError,
                       match=r"nan_gain.toml:\d+:\d+: current_loop_d_kp \(element 0\) = nan is outside its meaningful"):
        tarvelo.Scenario.load(str(path))


def test_reader_warnings_become_python_warnings():
    s = tarvelo.Scenario.load("default")
    s.add_event("voltage", start=20.0, duration=0.1, magnitude=0.5)
    with pytest.warns(UserWarning, match=r"default.toml \(to_toml\(\)\):\d+:\d+: warning: .*never acts"):
        s.validate()


def test_unknown_builtin_name_lists_the_builtin_scenarios(tmp_path, cli):
    with pytest.raises(tarvelo.ScenarioError) as error:
        tarvelo.Scenario.load("defualt")
    assert "built-in: bolted_fault_poc, default," in str(error.value)
    done = subprocess.run([cli, "sim", "defualt", "-o", str(tmp_path / "out")], capture_output=True, text=True)
    assert done.stderr.strip() == f"tarvelo sim: {error.value}"


def test_changes_from_python_reach_the_toml_text_and_read_back():
    s = tarvelo.Scenario.load("default")
    s.plant.short_circuit_ratio = 3
    s.duration = 5.0
    s.set_parameter("pll_kp", 0.04)
    s.controller_parameters[12] = 2.0  # a view on the scenario's own vector
    s.add_event("phase_to_phase", start=4.0, duration=0.1, magnitude=0.3, phases="bc")
    s.add_event("frequency_step", start=4.5, to=50.5)
    s.add_event("voltage", start=4.8, duration=0.1, retained_at_connection=0.3)
    s.add_command(4.2, reactive_power=0.1)
    s.record.signals = ["out_voltage_pu", "breaker_active_power"]
    s.check.recovery_time = -1  # left out
    back = tarvelo.Scenario.from_toml(s.to_toml())
    assert back.to_toml() == s.to_toml()
    parsed = tomllib.loads(s.to_toml())
    assert parsed["plant"]["short_circuit_ratio"] == 3.0
    # A value with a dimension is written with its unit, in its SI unit.
    assert parsed["duration"] == "5 s"
    assert parsed["controller"]["parameters"][10] == 0.04
    assert parsed["controller"]["parameters"][12] == 2.0
    assert parsed["event"][1] == {"kind": "phase_to_phase", "start": "4 s", "duration": "0.1 s", "magnitude": 0.3,
                                  "phases": "bc"}
    # A frequency step without `from` starts from the grid's nominal frequency.
    assert parsed["event"][2] == {"kind": "frequency_step", "start": "4.5 s", "to": "50.5 Hz"}
    assert back.events[2].from_ == 50.0
    assert parsed["event"][3] == {"kind": "voltage", "start": "4.8 s", "duration": "0.1 s",
                                  "retained_at_connection": 0.3, "phases": "abc"}
    assert parsed["command"][2] == {"time": "4.2 s", "reactive_power": 0.1}
    assert parsed["record"]["signals"] == ["out_voltage_pu", "breaker_active_power"]
    assert "recovery_time" not in parsed["check"]
    assert back.validate().to_toml() == s.to_toml()


@pytest.mark.parametrize("change, expected, line", [
    (lambda s: setattr(s.plant, "short_circuit_ratio", -1.0), r"\[plant\]: short_circuit_ratio must be positive",
     "short_circuit_ratio = -1.0"),
    (lambda s: s.add_event("phase_to_phase", start=1.0, duration=0.1, phases="abc"),
     "phase_to_phase needs phases naming two phases", 'phases = "abc"'),
    (lambda s: s.add_event("voltage", start=-1.0), "start must not be negative", 'start = "-1 s"'),
    (lambda s: s.add_event("voltage", start=1.0, retained_at_connection=0.3, magnitude=0.5),
     "retained_at_connection replaces magnitude and phase_jump", "retained_at_connection = 0.3"),
    (lambda s: setattr(s, "duration", 500.0), "duration: at most 120 s", 'duration = "500 s"'),
    (lambda s: s.set_parameter("lv_reactive_gain", math.nan),
     r"lv_reactive_gain \(element 12\) = nan is outside its meaningful range 0 to 10", "              0.03, 0.001, nan,"),
])
def test_invalid_changes_are_refused_by_the_readers_rules(change, expected, line):
    s = tarvelo.Scenario.load("default")
    change(s)
    with pytest.raises(tarvelo.ScenarioError, match=expected) as error:
        s.validate()
    # The message points at the line of the to_toml() text that holds the fault.
    origin, number = str(error.value).split(":")[:2]
    assert origin == "default.toml (to_toml())"
    assert s.to_toml().splitlines()[int(number) - 1].startswith(line)
    with pytest.raises(tarvelo.ScenarioError, match=expected):
        tarvelo.simulate(s)


def test_bad_values_set_from_python_are_refused_at_once():
    s = tarvelo.Scenario.load("default")
    with pytest.raises(ValueError, match="kind 'sag' unknown"):
        s.add_event("sag", start=1.0)
    with pytest.raises(ValueError, match="'abd' is not a set of a, b, c"):
        s.events[0].phases = "abd"
    with pytest.raises(KeyError, match="no controller parameter"):
        s.set_parameter("pll_gain", 1.0)
    with pytest.raises(TypeError, match="no field 'magnitud'"):
        tarvelo.GridEvent("voltage", magnitud=0.5)


def flatten(table, prefix=""):
    for key, value in table.items():
        if isinstance(value, dict):
            yield from flatten(value, f"{prefix}{key}.")
        elif isinstance(value, list) and value and isinstance(value[0], dict):
            for k, item in enumerate(value):
                yield from flatten(item, f"{prefix}{key}[{k}].")
        else:
            yield f"{prefix}{key}", value


def test_every_builtin_scenario_is_written_back_with_every_key_of_its_file(source_dir):
    folder = os.path.join(source_dir, "sim", "scenarios")
    names = sorted(f[:-5] for f in os.listdir(folder) if f.endswith(".toml"))
    assert names == sorted(tarvelo.builtin_scenarios())
    for name in names:
        with open(os.path.join(folder, f"{name}.toml"), "rb") as f:
            original = dict(flatten(tomllib.load(f)))
        s = tarvelo.Scenario.load(name)
        written = dict(flatten(tomllib.loads(s.to_toml())))
        for key, value in original.items():
            assert key in written, f"{name}: {key} lost"
            # Numbers and texts without a unit are written as they were.
            if isinstance(value, (bool, int, float)) or (isinstance(value, str) and key.endswith(
                    ("kind", "phases", "name", "description", "expected_failure"))):
                assert written[key] == value, f"{name}: {key}"
        assert tarvelo.Scenario.from_toml(s.to_toml()).to_toml() == s.to_toml()


def test_plant_parameters_follow_the_plant_table():
    s = tarvelo.Scenario.load("weak_grid_scr2")
    keys = [p.key for p in tarvelo.plant_parameters]
    assert list(s.plant.to_dict()) == keys
    assert s.plant.short_circuit_ratio == 2.0
    assert tarvelo.PlantParameters().to_dict() == {p.key: p.default for p in tarvelo.plant_parameters}
