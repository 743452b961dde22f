"""Study files: their expansion into cases, the cases' identifiers, and
the file:line:column errors of bad files (nothing runs, no database)."""
import os
import re
import subprocess

import pytest

from conftest import write
from tarvelo_sweep import cases as cases_mod
from tarvelo_sweep.study import expand, load_study

BAD_FILES = [
    # (name, study text, expected messages, each "line:column: text")
    ("unknown key", """
        [study]
        scenario = "default"
        colour = "blue"

        [[axis]]
        key = "plant.x_over_r"
        values = [5, 10]
        """, ["3:1: unknown key 'colour' in [study]"]),
    ("unknown key in an axis", """
        [[axis]]
        key = "plant.x_over_r"
        value = [5, 10]
        """, ["2:1: axis 'plant.x_over_r' needs exactly one of: values = [...]; start, stop and count;",
              "3:1: unknown key 'value' in [[axis]] 0"]),
    ("axis over a value that does not exist", """
        [[axis]]
        key = "plant.x_over_r"
        values = [5]

        [[axis]]
        key = "plant.short_circuit_ratioo"
        values = [2, 3]
        """, ["6:7: plant.short_circuit_ratioo = 2: unknown key 'short_circuit_ratioo' in [plant]"]),
    ("axis over an event that does not exist", """
        [[axis]]
        key = "event.3.magnitude"
        values = [0.5]
        """, ["2:7: event.3.magnitude = 0.5: 'event' has 1 elements"]),
    ("axis over an index beyond 64 bits", """
        [[axis]]
        key = "event.18446744073709551616.start"
        values = [1]
        """, ["2:7: event.18446744073709551616.start = 1: 'event' has 1 elements"]),
    ("value the simulator refuses", """
        [set]
        duration = "5 s"

        [[axis]]
        key = "plant.short_circuit_ratio"
        values = [2, -3]
        """, ["5:7: plant.short_circuit_ratio = -3: [plant]: short_circuit_ratio must be positive"]),
    ("[set] key that does not exist", """
        [set]
        plant.dc_voltag = 1100

        [[axis]]
        key = "plant.x_over_r"
        values = [5]
        """, ["2:1: unknown key 'dc_voltag' in [plant]"]),
    ("empty range", """
        [[axis]]
        key = "event.0.magnitude"
        start = 0.5
        stop = 0.5
        count = 3
        """, ["4:8: empty range: stop 0.5 is not above start 0.5"]),
    ("reversed range", """
        [[axis]]
        key = "event.0.magnitude"
        start = 0.9
        stop = 0.1
        count = 3
        """, ["4:8: empty range: stop 0.1 is not above start 0.9"]),
    ("count of 0", """
        [[axis]]
        key = "event.0.duration"
        start = 0.1
        stop = 0.5
        count = 0
        """, ["5:9: count must be a whole number from 1 to 100000, not 0"]),
    ("negative width, normal", """
        [[axis]]
        key = "controller.lv_reactive_gain"
        distribution = "normal"
        mean = 2.5
        std = -0.1
        count = 4
        """, ["5:7: distribution of axis 'controller.lv_reactive_gain' has a negative width: std must be positive"]),
    ("negative width, uniform", """
        [[axis]]
        key = "plant.x_over_r"
        distribution = "uniform"
        low = 12
        high = 4
        count = 4
        """, ["5:8: distribution of axis 'plant.x_over_r' has a negative width: high must be above low"]),
    ("every mistake at once, in file order", """
        [study]
        sampling = "latin_hypercube"
        samples = 0

        [[axis]]
        key = "plant.short_circuit_ratioo"
        start = 2
        stop = 10

        [[axis]]
        key = "plant.x_over_r"
        values = [5]
        count = 2
        """, ["3:11: samples must be a whole number from 1 to 100000, not 0",
              "6:7: plant.short_circuit_ratioo = 2.0: unknown key 'short_circuit_ratioo' in [plant]",
              "13:1: count has no meaning for a list of values"]),
    # Names that become paths stay one plain file name.
    ("study name that climbs out of its folder", """
        [study]
        name = ".."

        [[axis]]
        key = "plant.x_over_r"
        values = [5]
        """, ["2:8: name '..' must be letters, digits, '_', '-' or '.', not starting with '.'"]),
    # Values of the wrong kind or size are positions, not tracebacks.
    ("output that is not text", """
        [study]
        output = 5

        [[axis]]
        key = "plant.x_over_r"
        values = [5]
        """, ["2:10: output must be text"]),
    ("values that are tables", """
        [[axis]]
        key = "plant.x_over_r"
        values = [{a = 1}]
        """, ["3:10: values of axis 'plant.x_over_r' must be numbers, text or true/false, not dict"]),
    ("[report] value of the wrong kind", """
        [[axis]]
        key = "plant.x_over_r"
        values = [5]

        [report]
        worst_count = "x"
        bins = 0
        """, ["6:15: worst_count must be a whole number from 0 to 100000, not 'x'",
              "7:8: bins must be a whole number from 1 to 1000, not 0"]),
    ("a grid beyond the case limit", """
        [[axis]]
        key = "plant.x_over_r"
        start = 1
        stop = 10
        count = 10000000
        """, ["5:9: count must be a whole number from 1 to 100000, not 10000000"]),
    ("a product of axes beyond the case limit", """
        [[axis]]
        key = "plant.x_over_r"
        start = 1
        stop = 10
        count = 1000

        [[axis]]
        key = "plant.short_circuit_ratio"
        start = 2
        stop = 10
        count = 1000
        """, ["1:1: the grid has 1000000 cases, more than the 100000 a study may have"]),
    ("samples beyond the case limit", """
        [study]
        sampling = "latin_hypercube"
        samples = 1000000000

        [[axis]]
        key = "plant.x_over_r"
        distribution = "uniform"
        low = 1
        high = 10
        """, ["3:11: samples must be a whole number from 1 to 100000, not 1000000000"]),
    ("an endless time limit", """
        [study]
        time_limit = inf

        [[axis]]
        key = "plant.x_over_r"
        values = [5]
        """, ["2:14: time_limit must be a positive time of at most 86400 s"]),
    ("arrays nested beyond reading", "[[axis]]\nkey = \"plant.x_over_r\"\nvalues = " + "[" * 100000 + "]" * 100000,
     ["1:1: arrays or tables nested too deeply to read"]),
    ("[set] keys nested beyond any scenario value", "[set]\n" + ".".join(["a"] * 1000) + " = 1\n"
     "[[axis]]\nkey = \"plant.x_over_r\"\nvalues = [5]\n",
     ["1:1: [set] key 'a.a.a.a.a.a.a.a"]),
    ("not TOML", """
        [[axis]]
        key = "plant.x_over_r
        """, ["2:22: "]),
]


@pytest.mark.parametrize("name,text,expected", BAD_FILES, ids=[b[0] for b in BAD_FILES])
def test_bad_study_files_are_refused_with_positions(tmp_path, tools, sweep_env, name, text, expected):
    path = write(tmp_path / "bad.toml", text)
    done = subprocess.run([tools["cli"], "sweep", path, "-o", str(tmp_path / "out")], capture_output=True,
                          text=True, env=sweep_env, timeout=60)
    assert done.returncode == 2, done.stderr
    lines = [line for line in done.stderr.splitlines() if line]
    assert len(lines) == len(expected), done.stderr
    for line, want in zip(lines, expected):
        assert line.startswith(f"tarvelo sweep: {path}:{want}"), f"{line!r} does not start with {want!r}"
    assert not os.path.exists(tmp_path / "out"), "nothing may run, or be created, for a bad study"


def test_grid_expansion_order_values_and_ids(tmp_path, tools, small_study):
    study = load_study(small_study)
    assert [a.values for a in study.axes] == [[1.5, 3, 5, 10], [0.1, 0.3, 0.5, 0.7, 0.9], ["100 ms", "300 ms"]]
    cases = expand(study)
    assert len(cases) == 40
    assert cases[0] == {"plant.short_circuit_ratio": 1.5, "event.0.magnitude": 0.1, "event.0.duration": "100 ms"}
    assert cases[1]["event.0.duration"] == "300 ms" and cases[2]["event.0.magnitude"] == 0.3
    built = cases_mod.find_tools(tools["cli"], tools["library"])
    text = cases_mod.base_scenario_text(study, built)
    first = cases_mod.make_cases(study, built, text)
    again = cases_mod.make_cases(load_study(small_study), built, text)
    assert [c.case_id for c in first] == [c.case_id for c in again]
    assert len({c.case_id for c in first}) == 40
    assert first[0].set_arguments() == ['duration="7 s"', 'steady_window=["5.0 s", "5.5 s"]',
                                        "command.1.active_power=0.5", 'event.0.start="5.6 s"',
                                        "plant.short_circuit_ratio=1.5", "event.0.magnitude=0.1",
                                        'event.0.duration="100 ms"']
    # Another library build, or another base scenario, is another case.
    other_build = cases_mod.Tools(built.cli, built.library, "0" * 64)
    assert cases_mod.make_cases(study, other_build, text)[0].case_id != first[0].case_id
    assert cases_mod.make_cases(study, built, text + "\n# changed\n")[0].case_id != first[0].case_id


def test_latin_hypercube_fills_each_stratum_once_and_is_reproducible(tmp_path):
    text = """
        [study]
        sampling = "latin_hypercube"
        samples = 50
        seed = 11

        [[axis]]
        key = "plant.short_circuit_ratio"
        start = 2
        stop = 12

        [[axis]]
        key = "controller.lv_reactive_gain"
        distribution = "normal"
        mean = 2.5
        std = 0.25

        [[axis]]
        key = "event.0.phases"
        values = ["abc", "ab"]
        """
    study = load_study(write(tmp_path / "lhs.toml", text))
    cases = expand(study)
    assert len(cases) == 50
    scr = sorted(c["plant.short_circuit_ratio"] for c in cases)
    for k, value in enumerate(scr):  # one sample in each of the 50 strata of [2, 12]
        assert 2 + k * 0.2 <= value <= 2 + (k + 1) * 0.2
    gains = [c["controller.lv_reactive_gain"] for c in cases]
    assert abs(sum(gains) / 50 - 2.5) < 0.02
    assert sum(c["event.0.phases"] == "abc" for c in cases) == 25
    assert expand(load_study(write(tmp_path / "lhs2.toml", text))) == cases
    changed = load_study(write(tmp_path / "lhs3.toml", text.replace("seed = 11", "seed = 12")))
    assert expand(changed) != cases


def test_random_axis_draws_are_reproducible_and_follow_the_distribution(tmp_path):
    text = """
        [[axis]]
        key = "plant.x_over_r"
        distribution = "uniform"
        low = 4
        high = 12
        seed = 3
        count = 400
        """
    values = load_study(write(tmp_path / "r.toml", text)).axes[0].values
    assert values == load_study(write(tmp_path / "r2.toml", text)).axes[0].values
    assert min(values) >= 4 and max(values) <= 12
    assert abs(sum(values) / len(values) - 8) < 0.4


def test_dry_run_lists_the_cases_and_runs_nothing(tmp_path, tools, sweep_env, small_study):
    out = tmp_path / "out"
    done = subprocess.run([tools["cli"], "sweep", small_study, "--dry-run", "-o", str(out)], capture_output=True,
                          text=True, env=sweep_env, timeout=60)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("study small: 40 cases (grid), base scenario default")
    listed = [line for line in lines if re.match(r"\s+\d+  [0-9a-f]{20}  todo  ", line)]
    assert len(listed) == 40
    assert listed[39].endswith('plant.short_circuit_ratio=10  event.0.magnitude=0.9  event.0.duration="300 ms"')
    assert lines[-1].startswith("40 to run")
    assert not os.path.exists(out / "small.sqlite")


def test_text_values_with_control_characters_reach_the_simulator_whole(tmp_path, tools, sweep_env):
    """A value holding the unit separator (the simulator protocol's field
    mark) or other control characters is one value, escaped."""
    study = write(tmp_path / "text.toml", """
        [set]
        duration = "5 s"

        [[axis]]
        key = "description"
        values = ["a\\u001fb", "tab\\there", "plain"]
        """)
    done = subprocess.run([tools["cli"], "sweep", study, "--dry-run", "-o", str(tmp_path / "out")],
                          capture_output=True, text=True, env=sweep_env, timeout=60)
    assert done.returncode == 0, done.stderr
    assert 'description="a\\u001fb"' in done.stdout and 'description="tab\\there"' in done.stdout, done.stdout


def _mutations(text, rng, count):
    """Study texts near a good one: bytes flipped, lines dropped, repeated or
    swapped, values replaced by other TOML values, nesting and sizes pushed."""
    values = ["inf", "-inf", "nan", "0", "-1", "1e308", "10000000", '"x"', "[]", "[{a = 1}]", "{}", "true",
              '"../.."', '"\\u0000"', "[" * 300 + "]" * 300, '"' + "é" * 50 + '"', "2026-01-01T00:00:00Z"]
    lines = text.splitlines()
    for _ in range(count):
        mutated = list(lines)
        for _ in range(rng.randint(1, 4)):
            k = rng.randrange(len(mutated))
            kind = rng.randrange(5)
            if kind == 0 and "=" in mutated[k]:
                mutated[k] = mutated[k].split("=")[0] + "= " + rng.choice(values)
            elif kind == 1:
                del mutated[k]
                if not mutated:
                    mutated = ["["]
            elif kind == 2:
                mutated.insert(k, mutated[k])
            elif kind == 3:
                j = rng.randrange(len(mutated))
                mutated[k], mutated[j] = mutated[j], mutated[k]
            else:
                raw = bytearray(mutated[k].encode())
                if raw:
                    raw[rng.randrange(len(raw))] = rng.randrange(256)
                mutated[k] = raw.decode("utf-8", errors="replace")
        yield "\n".join(mutated) + "\n"


def test_study_reader_answers_any_file_with_positions(tmp_path):
    """A bounded random-file test of the study reader: every file is read or
    refused with file:line:column messages, never a traceback."""
    import random
    from conftest import SMALL_STUDY
    from tarvelo_sweep.study import StudyError
    import textwrap as _textwrap
    rng = random.Random(26)
    base = _textwrap.dedent(SMALL_STUDY).lstrip("\n")
    path = tmp_path / "mutated.toml"
    refused = 0
    for text in _mutations(base, rng, 400):
        path.write_text(text, encoding="utf-8", errors="surrogateescape")
        try:
            study = load_study(str(path), output=str(tmp_path / "out"))
            expand(study) if len(study.axes) else None
        except StudyError as e:
            refused += 1
            for message in e.messages:
                assert message.startswith(f"{path}:") and "\n" not in message, message
                assert re.match(rf"{re.escape(str(path))}:\d+:\d+: ", message), message
    assert 0 < refused < 400, "the mutations are neither all good nor all bad"
