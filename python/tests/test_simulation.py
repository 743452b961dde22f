"""simulate(): the command's record and summary to the bit, isolation of
runs in one Python process, the record interval, checks and the figure."""
import os
import subprocess

import numpy as np
import pytest

import tarvelo


def same_bits(a, b):
    a, b = np.ascontiguousarray(a), np.ascontiguousarray(b)
    return a.shape == b.shape and np.array_equal(a.view(np.int64), b.view(np.int64))


def record_of(result):
    return np.column_stack([result.data.index.to_numpy(), result.data.to_numpy()])


def test_default_run_matches_the_commands_csv_and_summary(tmp_path, cli):
    folder = tmp_path / "out"
    subprocess.run([cli, "sim", "default", "--no-plots", "-o", str(folder)], check=True, capture_output=True)
    result = tarvelo.simulate("default")
    with open(folder / "default.csv") as f:
        header = f.readline().strip().split(",")
    assert header == ["time [s]"] + [f"{c} [{result.units[c]}]" for c in result.data.columns]
    assert same_bits(record_of(result), np.loadtxt(folder / "default.csv", delimiter=",", skiprows=1))
    assert (folder / "summary.txt").read_text().startswith(result.summary_text)
    assert result.data.index.name == "time" and result.units["time"] == "s"
    assert result.summary["scenario"] == "default"
    assert result.summary_units["connect_time"] == "s"
    assert 2.5 < result.summary["connect_time"] < 3.5
    assert result.summary["disturbances"][0]["label"] == "sag to 0.5 pu on abc at the source"
    assert result.outcome == "PASS"
    assert result.checks["passed"].all() and len(result.checks) >= 6


def short(name, duration):
    s = tarvelo.Scenario.load(name)
    s.duration = duration
    return s


ALONE = """
import sys, numpy as np, tarvelo
s = tarvelo.Scenario.load(sys.argv[1]); s.duration = float(sys.argv[2])
r = tarvelo.simulate(s)
np.column_stack([r.data.index.to_numpy(), r.data.to_numpy()]).tofile(sys.argv[3])
"""


def test_runs_back_to_back_in_one_process_give_the_bits_of_each_run_alone(tmp_path, fresh, monkeypatch):
    monkeypatch.chdir(tmp_path)
    # This process has stepped a controller of its own before: the runs must
    # not see its process-wide values.
    with tarvelo.Controller() as c:
        c.run(np.full((2000, 22), 0.3))
    first = tarvelo.simulate(short("default", 3.0))
    second = tarvelo.simulate(short("weak_grid_scr2", 3.0))
    again = tarvelo.simulate(short("default", 3.0))
    assert same_bits(record_of(first), record_of(again))
    for name, result in (("default", first), ("weak_grid_scr2", second)):
        fresh(ALONE, name, 3.0, tmp_path / f"{name}.bin", cwd=tmp_path)
        alone = np.fromfile(tmp_path / f"{name}.bin").reshape(record_of(result).shape)
        assert same_bits(record_of(result), alone)
    assert not same_bits(record_of(first), record_of(second))


def test_record_interval_and_signals():
    s = short("default", 0.5)
    s.record.signals = ["out_voltage_pu", "breaker_active_power"]
    result = tarvelo.simulate(s, record_interval=1e-3)
    assert list(result.data.columns) == ["out_voltage_pu", "breaker_active_power"]
    assert len(result.data) == 500
    # Step n at n / 20000 s, rounded once.
    assert np.array_equal(result.data.index.to_numpy(), np.arange(500) * 20 / 20000.0)
    assert result.units == {"time": "s", "out_voltage_pu": "pu", "breaker_active_power": "kW"}
    with pytest.raises(ValueError, match="record_interval: expected a positive number of seconds"):
        tarvelo.simulate(s, record_interval=0.0)
    # Records are taken on 50 us steps: 70 us would silently become 50 us.
    with pytest.raises(ValueError, match="70 us is not a whole number of 50 us controller steps.*use 50 us or 100 us"):
        tarvelo.simulate(s, record_interval=7e-5)


def test_changed_criteria_and_commands_change_the_outcome():
    s = tarvelo.Scenario.load("default")
    s.duration = 6.0
    s.events.clear()
    s.check.steady_power_tolerance = -1.0  # left out
    result = tarvelo.simulate(s)
    assert result.outcome == "PASS"
    criteria = result.checks.set_index("criterion")["passed"]
    assert "steady active power" not in criteria.index
    assert criteria["connected in state 8 at the end"]
    # A tighter current limit than the run's peak.
    s.check.peak_current_limit = 100.0
    result = tarvelo.simulate(s)
    assert result.outcome == "FAIL"
    failed = result.checks[~result.checks["passed"]]
    assert list(failed["criterion"]) == ["peak converter current"]
    assert "limit 100 A peak" in failed["detail"].iloc[0]
    # Ended before the connection at 3.3 s: the table says so.
    s.check.peak_current_limit = -1.0
    s.duration = 2.0
    result = tarvelo.simulate(s)
    assert result.outcome == "FAIL"
    assert not result.checks.set_index("criterion")["passed"]["connected in state 8 at the end"]
    assert result.summary["connect_time"] == -1


def test_plot_returns_the_overview_figure():
    import matplotlib
    matplotlib.use("Agg")
    result = tarvelo.simulate(short("default", 0.3))
    figure = result.plot()
    assert type(figure).__name__ == "Figure"
    assert len(figure.axes) >= 6
    assert figure.axes[0].get_title().startswith("voltage at the point of connection")
    # Legends carry the record's labels, as in the command's figure.
    labels = [t.get_text() for ax in figure.axes if ax.get_legend() for t in ax.get_legend().get_texts()]
    assert result.labels["out_voltage_pu"] in labels
    assert figure.axes[0].lines[0].get_xdata()[-1] == pytest.approx(0.3, abs=1e-3)


def test_missing_library_and_working_files(tmp_path, monkeypatch):
    with pytest.raises(tarvelo.LibraryError, match="controller library: cannot load"):
        tarvelo.simulate(short("default", 0.1), library=str(tmp_path / "none.so"))
    s = short("default", 0.1)
    s.record.comtrade = True
    s.name = "../../outside"  # would name files outside the folder: refused
    with pytest.raises(tarvelo.ScenarioError, match="name: use letters"):
        tarvelo.simulate(s)
    s.name = "outside"
    # A library path relative to this process's folder, not the worker's.
    library = tarvelo.library_path()
    monkeypatch.chdir(os.path.dirname(library))
    result = tarvelo.simulate(s, folder=tmp_path / "work", library=os.path.basename(library))
    assert result.folder == tmp_path / "work"
    assert sorted(os.listdir(tmp_path / "work")) == ["TarveloDLLinput.txt", "TarveloDLLoutput.txt",
                                                     "controller_console.txt", "outside.cfg", "outside.dat"]
    assert not os.path.exists(tmp_path / "outside.cfg")
    with pytest.warns(UserWarning, match="COMTRADE"):
        tarvelo.simulate(s)


def test_a_scenario_asking_for_a_steady_start_is_refused_not_run_from_standstill(tmp_path):
    path = tmp_path / "running.toml"
    path.write_text('duration = "0.2 s"\n[[command]]\ntime = 0\nrun = 1\n[initial]\nstate = "running"\n')
    with pytest.raises(tarvelo.ScenarioError, match=r"runs scenarios from standstill.*--from-steady"):
        tarvelo.simulate(str(path))
