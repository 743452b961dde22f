"""tarvelo.check(): the grid-code table of `tarvelo check`, as a DataFrame."""
import subprocess

import pytest

import tarvelo


def command_table(cli, folder, names=()):
    done = subprocess.run([cli, "check", *names, "-o", str(folder), "-j", "2"], capture_output=True, text=True)
    rows, scenario = {}, None
    for line in done.stdout.splitlines()[1:]:
        if not line.strip() or line.startswith(("    ok", "    expected failure")):
            continue
        if line.startswith("    FAILED "):
            rows[scenario]["failed"].append(line[len("    FAILED "):])
        elif not line.startswith(" ") and len(line.split()) == 4:
            scenario, outcome = line.split()[:2]
            rows[scenario] = {"outcome": outcome, "failed": []}
    return rows, done.returncode


def test_grid_code_table_matches_the_command(tmp_path, cli):
    expected, status = command_table(cli, tmp_path)
    table = tarvelo.check(jobs=2)
    assert list(table.index) == tarvelo.builtin_scenarios()
    assert set(expected) == set(table.index)
    for name, row in table.iterrows():
        assert row["outcome"] == expected[name]["outcome"], name
        assert row["failed"] == "; ".join(expected[name]["failed"]), name
    xfail = table[table["outcome"] == "XFAIL"]
    assert len(xfail) > 0 and xfail["expected_failure"].str.len().gt(0).all()
    assert (status == 0) == table["outcome"].isin(["PASS", "XFAIL"]).all()
    criteria = table.attrs["criteria"]
    assert set(criteria["scenario"]) == set(table.index)
    assert criteria.groupby("scenario")["passed"].all()["default"]


def test_named_scenarios_and_a_changed_one(tmp_path):
    weak = tarvelo.Scenario.load("weak_grid_scr2")
    weak.check.expected_failure = ""
    table = tarvelo.check(["default", weak], jobs=2)
    assert list(table.index) == ["default", "weak_grid_scr2"]
    assert list(table["outcome"]) == ["PASS", "FAIL"]
    assert table.loc["weak_grid_scr2", "duration"] == 12.0
    assert list(weak.record.signals) == []  # the caller's scenario is left as it was
    with pytest.raises(tarvelo.ScenarioError, match="no built-in scenario"):
        tarvelo.check(["default", "nonesuch"])


def test_grid_code_verdicts_are_the_commands_and_not_hidden(tmp_path, cli):
    swell = tarvelo.Scenario.load("swell_120")
    swell.events[0].magnitude = 1.25
    swell.events[0].duration = 2.0
    table = tarvelo.check([swell, "frequency_475"], jobs=2, grid_codes=["ieee1547_2018_cat2", "entsoe_rfg_ppm"])
    # Category II must trip within 160 ms above 1.20 pu: staying connected is not compliant.
    assert table.loc["swell_120", "outcome"] == "PASS"
    assert table.loc["swell_120", "ieee1547_2018_cat2"] == "not compliant"
    # The expected failure stays the controller's own; the code's verdict shows beside it.
    assert table.loc["frequency_475", "outcome"] == "XFAIL"
    assert table.loc["frequency_475", "entsoe_rfg_ppm"] == "not compliant"
    assert table.loc["frequency_475", "ieee1547_2018_cat2"] == "not applicable"  # 60 Hz tables
    assert table.attrs["grid_codes"] == {"ieee1547_2018_cat2": "not compliant", "entsoe_rfg_ppm": "not compliant"}
    verdicts = table.attrs["code_verdicts"]
    swell_1547 = verdicts[(verdicts["scenario"] == "swell_120") & (verdicts["code"] == "ieee1547_2018_cat2")]
    assert "must trip within 160 ms" in swell_1547["findings"].iloc[0]
    # The same verdicts as the command.
    done = subprocess.run([cli, "check", "frequency_475", "--grid-code", "entsoe_rfg_ppm", "-o", str(tmp_path)],
                          capture_output=True, text=True)
    assert done.returncode == 1 and "entsoe_rfg_ppm: NOT COMPLIANT (1 point)" in done.stdout
    with pytest.raises(tarvelo.ScenarioError, match="template without values"):
        tarvelo.check(["default"], grid_codes="ieee2800_2022")
