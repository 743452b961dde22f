"""Replaying a recorded trace: the library writes every call of its first
simulated second into TarveloDLLinput.txt and TarveloDLLoutput.txt (time,
then the 22 values, as %.8e). Here a closed-loop run makes such a recording;
the inputs are read back with pandas and replayed through a Controller in
this process, and the replayed outputs are compared with the recorded ones.

    /usr/bin/python3 examples/replay_trace.py     # writes replay_trace.png
"""
import os
import tempfile

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import tarvelo

here = os.getcwd()


def read_trace(path, names):
    # Line 1 is the Init call, then one line per step; every line ends with a
    # comma, hence the empty last field.
    table = pd.read_csv(path, header=None, names=["time"] + names + ["end"], skipinitialspace=True,
                        float_precision="round_trip")
    return table.iloc[1:].drop(columns="end").set_index("time")


with tempfile.TemporaryDirectory(prefix="tarvelo-recording-") as recording, \
        tempfile.TemporaryDirectory(prefix="tarvelo-replay-") as replay:
    # 1. The recording: one simulated second of the default scenario, its
    #    working files kept in `recording`.
    scenario = tarvelo.Scenario.load("default")
    scenario.duration = 1.0
    scenario.events.clear()  # its sag at 9 s lies beyond this one second
    tarvelo.simulate(scenario, folder=recording)
    inputs = read_trace(os.path.join(recording, "TarveloDLLinput.txt"), tarvelo.input_names)
    recorded = read_trace(os.path.join(recording, "TarveloDLLoutput.txt"), tarvelo.output_names)

    # 2. The replay. The controller writes its own trace files into the
    #    working folder, so it works in a folder of its own rather than over
    #    the recording.
    os.chdir(replay)
    with tarvelo.Controller() as controller:
        replayed = controller.run(inputs)  # DataFrame in, DataFrame out, same index
    os.chdir(here)

# 3. The comparison: the trace holds 9 significant digits of each input, so
#    the replay follows the recording to about that precision.
scale = recorded.abs().max().clip(lower=1.0)
deviation = ((replayed - recorded).abs() / scale).max()
print(f"{len(inputs)} steps replayed; largest deviation, relative to each output's full scale:")
print(deviation.sort_values(ascending=False).head(5).to_string())
assert (deviation < 1e-5).all(), "the replay does not follow the recording"

figure, axes = plt.subplots(2, 1, figsize=(10, 6), sharex=True)
voltage = tarvelo.inputs[tarvelo.input_names.index("grid_voltage_a")]
axes[0].plot(inputs.index, inputs[voltage.name] * voltage.scale, lw=0.8)  # element value x scale = volts
axes[0].set_ylabel(f"{voltage.name} [{voltage.unit}]")
axes[0].set_title("recorded input")
axes[1].plot(recorded.index, recorded["voltage_pu"], lw=2, label="recorded")
axes[1].plot(replayed.index, replayed["voltage_pu"], "--", lw=1, label="replayed")
axes[1].set_ylabel("voltage_pu [pu]")
axes[1].set_title("output 8, recorded and replayed")
axes[1].legend(loc="lower right")
axes[-1].set_xlabel("time [s]")
figure.tight_layout()
figure.savefig(os.path.join(here, "replay_trace.png"), dpi=80)
print(f"figure: {os.path.join(here, 'replay_trace.png')}")
