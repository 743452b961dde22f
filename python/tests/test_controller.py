"""Controller stepping: the reference runs through Controller.run, each in a
fresh process, the same bits from step() and from a run in pieces, inputs
from a DataFrame, the host times, and the errors."""
import lzma
import os

import numpy as np
import pandas as pd
import pytest

import tarvelo

REPLAY = """
import sys, numpy as np, tarvelo
records = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 23)
library = sys.argv[3] if len(sys.argv) > 3 else None
with tarvelo.Controller(library=library) as c:
    out = c.run(records[:, 1:])
out.tofile(sys.argv[2])
"""

# Steps from which the correctly rounded sine of the library and the C
# library's sine used for the reference run first differ in an output.
FIRST_ANGLE_ROUNDING_DIFFERENCE = 12579
DISCRETE_OUTPUTS = [3, 4, 5, 6, 7, 10]


def read_xz(path):
    with lzma.open(path) as f:
        return f.read()


def replay(fresh, tmp_path, golden_dir, name, library=None):
    records = tmp_path / f"{name}.bin"
    records.write_bytes(read_xz(os.path.join(golden_dir, f"{name}.bin.xz")))
    expected = np.frombuffer(read_xz(os.path.join(golden_dir, f"{name}.out.bin.xz")), dtype="<f8").reshape(-1, 22)
    out = tmp_path / "out.bin"
    args = [records, out] + ([library] if library else [])
    done = fresh(REPLAY, *args, cwd=tmp_path)
    return np.fromfile(out, dtype=np.float64).reshape(-1, 22), expected, done


def same_bits(a, b):
    return np.array_equal(np.asarray(a).view(np.int64), np.asarray(b).view(np.int64))


def test_traced_reference_run_gives_its_outputs_trace_files_and_console(fresh, tmp_path, golden_dir):
    out, expected, done = replay(fresh, tmp_path, golden_dir, "golden_trace")
    assert same_bits(out, expected)
    for name in ("TarveloDLLinput.txt", "TarveloDLLoutput.txt"):
        assert (tmp_path / name).read_bytes() == read_xz(os.path.join(golden_dir, "golden_trace", f"{name}.xz"))
    # The library prints GBK; Python shows it as text, as the command-line tools do.
    with open(os.path.join(golden_dir, "golden_trace", "console.bin"), "rb") as f:
        printed = f.read()
    assert any(b >= 0x80 for b in printed)
    assert done.stdout.decode("utf-8") == printed.decode("gbk")


def test_startup_reference_run_exact_until_the_first_sine_rounding_then_within_rounding(fresh, tmp_path,
                                                                                         golden_dir):
    out, expected, _ = replay(fresh, tmp_path, golden_dir, "golden_startup")
    assert out.shape == (90000, 22)
    assert same_bits(out[:FIRST_ANGLE_ROUNDING_DIFFERENCE], expected[:FIRST_ANGLE_ROUNDING_DIFFERENCE])
    rest, reference = out[FIRST_ANGLE_ROUNDING_DIFFERENCE:], expected[FIRST_ANGLE_ROUNDING_DIFFERENCE:]
    tolerance = 1e-12 * np.maximum(1.0, np.abs(expected).max(axis=0))
    tolerance[DISCRETE_OUTPUTS] = 0.0
    assert np.all(np.abs(rest - reference) <= tolerance)
    assert out[-1, 3] == -1.0  # connected at 2.585 s


def fma_path_of_the_c_library():
    flags = open("/proc/cpuinfo").read().split() if os.path.exists("/proc/cpuinfo") else []
    return "fma" in flags and "avx2" in flags


def test_startup_reference_run_bit_for_bit_with_the_c_library_sine(fresh, tmp_path, golden_dir):
    library = os.environ.get("TARVELO_C_LIBRARY_TRIG_DLL")
    if not library or not os.path.exists(library):
        pytest.skip("no verification build with the C library's sine")
    if not fma_path_of_the_c_library():
        pytest.skip("the reference sines come from glibc's fused-multiply-add path, which this processor lacks")
    out, expected, _ = replay(fresh, tmp_path, golden_dir, "golden_startup", library)
    assert same_bits(out, expected)


STEP_AGAINST_RUN = """
import sys, numpy as np, tarvelo
records = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 23)[:3000]
with tarvelo.Controller() as c:
    if sys.argv[3] == "step":
        out = np.array([c.step(r[1:], r[0]) for r in records])
    elif sys.argv[3] == "pieces":
        out = np.vstack([c.run(records[:1234, 1:]), c.run(records[1234:, 1:])])
    elif sys.argv[3] == "buffer":
        out = np.full((3000, 22), np.nan)
        assert c.run(records[:, 1:], out=out) is out
    else:
        out = c.run(records[:, 1:])
out.tofile(sys.argv[2])
"""


def test_step_by_step_a_run_in_pieces_and_into_a_buffer_give_the_bits_of_one_run(fresh, tmp_path, golden_dir):
    records = tmp_path / "startup.bin"
    records.write_bytes(read_xz(os.path.join(golden_dir, "golden_startup.bin.xz")))
    results = {}
    for way in ("run", "step", "pieces", "buffer"):
        fresh(STEP_AGAINST_RUN, records, tmp_path / f"{way}.bin", way, cwd=tmp_path)
        results[way] = np.fromfile(tmp_path / f"{way}.bin", dtype=np.float64)
    assert results["run"].size == 3000 * 22
    assert same_bits(results["step"], results["run"])
    assert same_bits(results["pieces"], results["run"])
    assert same_bits(results["buffer"], results["run"])


HOST_TIMES = """
import numpy as np, tarvelo
inputs = np.zeros((4, 22))
with tarvelo.Controller() as c:
    c.run(inputs, start_time=0.25)
"""


def test_run_steps_at_start_time_plus_index_times_50_us(fresh, tmp_path):
    fresh(HOST_TIMES, cwd=tmp_path)
    times = [line.split(",")[0] for line in (tmp_path / "TarveloDLLinput.txt").read_text().splitlines()]
    # Init, then one line per step: 0.25 + k x 50 us.
    assert times[-4:] == ["0.25000000", "0.25005000", "0.25010000", "0.25015000"]


DATAFRAME = """
import sys, numpy as np, pandas as pd, tarvelo
records = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 23)[:500]
frame = pd.DataFrame(records[:, 1:], columns=tarvelo.input_names, index=pd.Index(records[:, 0], name="time"))
frame = frame[list(reversed(tarvelo.input_names))]  # any column order: taken by name
with tarvelo.Controller() as c:
    out = c.run(frame)
assert list(out.columns) == tarvelo.output_names
assert out.index.equals(frame.index)
out.to_numpy().tofile(sys.argv[2])
"""


def test_dataframe_inputs_are_taken_by_name_and_outputs_come_back_named(fresh, tmp_path, golden_dir):
    records = tmp_path / "startup.bin"
    records.write_bytes(read_xz(os.path.join(golden_dir, "golden_startup.bin.xz")))
    fresh(DATAFRAME, records, tmp_path / "frame.bin", cwd=tmp_path)
    fresh(STEP_AGAINST_RUN.replace("[:3000]", "[:500]"), records, tmp_path / "array.bin", "run", cwd=tmp_path)
    assert same_bits(np.fromfile(tmp_path / "frame.bin"), np.fromfile(tmp_path / "array.bin"))


@pytest.mark.parametrize("call, message", [
    (lambda c: c.run(np.zeros((10, 21))), r"inputs: expected an array of shape \(N, 22\).*got shape \(10, 21\)"),
    (lambda c: c.run(np.zeros(22)), r"got shape \(22,\)"),
    (lambda c: c.step(np.zeros(21), 0.0), r"inputs: expected 22 values.*got shape \(21,\)"),
    (lambda c: c.run(pd.DataFrame(np.zeros((3, 22)), columns=[f"x{k}" for k in range(22)])),
     r"missing: grid_voltage_a.*unknown: x0"),
    (lambda c: (lambda a: c.run(a, out=a))(np.zeros((10, 22))), "out: must not share memory with the inputs"),
    (lambda c: c.run(np.zeros((10, 22)), out=np.zeros((9, 22))),
     r"out: expected a writeable float64 array of shape \(10, 22\), got shape \(9, 22\)"),
])
def test_wrong_input_shapes_raise_value_errors(tmp_path, monkeypatch, call, message):
    monkeypatch.chdir(tmp_path)
    with tarvelo.Controller() as c:
        with pytest.raises(ValueError, match=message):
            call(c)
        assert c.steps == 0


def test_output_buffer_of_another_type_is_refused(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with tarvelo.Controller() as c:
        with pytest.raises(TypeError):
            c.run(np.zeros((10, 22)), out=np.zeros((10, 22), dtype=np.float32))
        with pytest.raises(TypeError):
            c.run(np.zeros((10, 22)), out=np.zeros((22, 10)).T)  # not C-contiguous
        assert c.steps == 0


def test_parameters_outside_their_range_are_refused_in_the_scenario_readers_words():
    vector = list(tarvelo.default_parameters)
    vector[4] = float("nan")
    with pytest.raises(ValueError, match=r"^parameters: active_power_loop_kp \(element 4\) = nan is outside its "
                                         r"meaningful range 0 to 1$"):
        tarvelo.Controller(vector)
    with pytest.raises(ValueError, match=r"pll_kp \(element 10\) = inf is outside"):
        tarvelo.Controller({"pll_kp": float("inf")})
    with pytest.raises(ValueError, match=r"lv_reactive_gain \(element 12\) = 20 is outside its meaningful range 0 to 10"):
        tarvelo.Controller({"lv_reactive_gain": 20})
    with pytest.raises(ValueError, match="expected 20 values"):
        tarvelo.Controller([0.1] * 19)
    with pytest.raises(KeyError, match="no controller parameter 'pll_kpp'"):
        tarvelo.Controller({"pll_kpp": 0.1})
    # The vector helper refuses what the Controller would, in the same words.
    with pytest.raises(ValueError, match=r"^parameters: pll_kp \(element 10\) = 5 is outside its meaningful range 0 to 1$"):
        tarvelo.parameter_vector({"pll_kp": 5})
    with pytest.raises(ValueError, match=r"hv_reference_level \(element 19\) = 2 is outside its meaningful range 1 to 1.3 pu"):
        tarvelo.parameter_vector([*tarvelo.default_parameters[:19], 2.0])
    tarvelo.Controller({"unused_8": -1e300}).close()  # elements never read take any finite value


def test_missing_library_raises_the_loaders_message(tmp_path, cli):
    missing = str(tmp_path / "nowhere" / "Tarvelo_DLL.so")
    with pytest.raises(tarvelo.LibraryError) as error:
        tarvelo.Controller(library=missing)
    assert isinstance(error.value, OSError)
    assert str(error.value).startswith(f"controller library: cannot load '{missing}': ")
    # The message the command prints after its own name, once the command
    # loads through the host loader too (its older loader words it
    # differently).
    import subprocess
    done = subprocess.run([cli, "sim", "default", "--dll", missing, "-o", str(tmp_path / "out")],
                          capture_output=True, text=True)
    if done.stderr.startswith("tarvelo sim: controller library:"):
        assert done.stderr.strip() == f"tarvelo sim: {error.value}"


def test_parameters_by_name_and_closing(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with tarvelo.Controller({"pll_kp": 0.05}) as c:
        assert c.parameters[tarvelo.parameter_names.index("pll_kp")] == 0.05
        assert c.parameters[0] == tarvelo.default_parameters[0]
        assert c.step(np.zeros(22), 0.0).shape == (22,)
    assert c.closed
    with pytest.raises(RuntimeError, match="closed"):
        c.step(np.zeros(22), 50e-6)


def test_run_lets_other_python_threads_go_on(tmp_path, monkeypatch):
    import threading
    monkeypatch.chdir(tmp_path)
    inputs = np.zeros((400_000, 22))
    started, done = threading.Event(), threading.Event()

    def work():
        started.set()
        try:
            c.run(inputs, start_time=2.0)
        finally:
            done.set()

    with tarvelo.Controller() as c:
        worker = threading.Thread(target=work)
        worker.start()
        started.wait()
        # Holding the interpreter lock in the loop would keep this thread
        # from running until run() returned.
        turns = 0
        while not done.wait(0):
            turns += 1
        worker.join()
        assert c.steps == 400_000
    assert turns > 0
