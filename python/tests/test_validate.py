"""tarvelo.validate: the model against the suite's bench record as
DataFrames; a wrong gain fails in the fault windows; bad input raises."""
import os

import pytest

import tarvelo


@pytest.fixture(scope="module")
def bench(cli, source_dir, tmp_path_factory):
    folder = tmp_path_factory.mktemp("bench")
    scenario = os.path.join(source_dir, "validation", "bench_dip.toml")
    record = tarvelo.make_bench_record(folder / "dip", scenario=scenario, cli=cli)
    assert os.path.getsize(folder / "dip.dat") > 0
    return record, scenario


def test_average_model_passes_with_errors_per_window(cli, bench):
    record, scenario = bench
    result = tarvelo.validate(record, scenario=scenario, cli=cli)
    assert result.verdict == "pass"
    assert result.failures == []
    windows = result.errors.index.get_level_values("window").unique().tolist()
    assert windows == ["pre_fault", "fault_transient", "fault_steady", "post_fault_transient",
                       "post_fault_steady"]
    steady = result.errors.loc[("fault_steady", "reactive_current")]
    assert abs(steady["mae_pu"]) <= steady["mae_tolerance_pu"]
    # The measured voltage dips and both series cover the record.
    assert result.series["voltage_measured"].min() < 0.7
    assert "reactive_current_simulated" in result.series.columns


def test_halved_reactive_gain_fails_in_the_fault(cli, bench):
    record, scenario = bench
    result = tarvelo.validate(record, scenario=scenario, overrides=["controller.lv_reactive_gain=1.25"], cli=cli)
    assert result.verdict == "FAIL"
    assert any(line.startswith("fault_steady reactive_current") for line in result.failures)
    assert not any(line.startswith("pre_fault") for line in result.failures)
    assert result.errors.loc[("fault_steady", "reactive_current"), "mae_verdict"] == "FAIL"


def test_bad_record_raises_with_the_programs_message(cli, tmp_path):
    with pytest.raises(tarvelo.ValidationError, match="cannot open the configuration file"):
        tarvelo.validate(tmp_path / "missing.cfg", cli=cli)


def test_low_pass_reaches_the_program_and_its_refusal_raises(cli, bench):
    record, scenario = bench
    result = tarvelo.validate(record, scenario=scenario, low_pass=15, cli=cli)
    assert result.verdict == "pass"
    assert "2nd-order Butterworth low-pass at 15 Hz" in result.text
    with pytest.raises(tarvelo.ValidationError, match="--low-pass '0.5': a cutoff in Hz from 1 to 4000"):
        tarvelo.validate(record, scenario=scenario, low_pass=0.5, cli=cli)
