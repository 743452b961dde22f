"""Comparing two controller gain sets on the default scenario: the default
gains against a lower reactive current gain of the low-voltage ride-through
law with softer power loops. Both runs are closed loop from standstill, each
in a process of its own.

    /usr/bin/python3 examples/compare_gains.py    # writes compare_gains.png
"""
import matplotlib.pyplot as plt
import pandas as pd

import tarvelo

gain_sets = {
    "default gains": {},
    "lower ride-through gain": {"lv_reactive_gain": 1.5, "active_power_loop_kp": 0.02,
                                "reactive_power_loop_kp": 0.02},
}
results = {}
for label, gains in gain_sets.items():
    scenario = tarvelo.Scenario.load("default")
    for name, value in gains.items():
        scenario.set_parameter(name, value)
    results[label] = tarvelo.simulate(scenario, record_interval=1e-3)

# The summary fields side by side, with their units.
fields = ["connect_time", "active_power_error", "peak_converter_current", "peak_grid_current"]
table = pd.DataFrame({label: {f"{f} [{r.summary_units[f]}]": r.summary[f] for f in fields}
                      for label, r in results.items()})
for field in ["reactive_ref", "reactive_power", "recovery_time"]:
    units = results["default gains"].summary_units["disturbances"][field]
    table.loc[f"sag: {field} [{units}]"] = [r.summary["disturbances"][0][field] for r in results.values()]
table.loc["outcome"] = [r.outcome for r in results.values()]
print(table.to_string())

# The sag at 9 s: power through the breaker into the point of connection and the reactive current
# reference, one column of plots per quantity.
figure, axes = plt.subplots(1, 3, figsize=(14, 4))
for ax, name in zip(axes, ["breaker_active_power", "breaker_reactive_power", "out_reactive_current_ref"]):
    for label, r in results.items():
        part = r.data.loc[8.95:9.35]
        ax.plot(part.index, part[name], label=label)
    ax.set_title(name)
    ax.set_ylabel(f"{name} [{results['default gains'].units[name]}]")
    ax.set_xlabel("time [s]")
axes[0].legend()
figure.tight_layout()
figure.savefig("compare_gains.png", dpi=80)

# A lower gain, less reactive current in the sag (the current is negative:
# reactive power delivered).
default, lower = (r.summary["disturbances"][0]["reactive_ref"] for r in results.values())
assert lower > default, "the ride-through gain made no difference"
