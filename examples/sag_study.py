"""A sag study: the default scenario's 150 ms balanced sag to five retained
voltages (magnitude, pu of the voltage before: 0.2 is a sag of depth 0.8);
the ride-through reactive current against the law, the recovery time and the
outcome of each, as a table and a figure.

    /usr/bin/python3 examples/sag_study.py        # writes sag_study.png
"""
import matplotlib.pyplot as plt
import pandas as pd

import tarvelo

rows, runs = [], {}
for retained in [0.2, 0.35, 0.5, 0.65, 0.8]:
    s = tarvelo.Scenario.load("default")
    s.duration = 10.0
    s.events[0].magnitude = retained  # the sag at 9 s, 150 ms
    r = runs[retained] = tarvelo.simulate(s, record_interval=1e-3)
    d = r.summary["disturbances"][0]
    rows.append({"retained voltage [pu]": retained, "min voltage_pu [pu]": d["min_voltage_pu"], "reactive ref [A]": d["reactive_ref"],
                 "law [A]": d["reactive_law"], "recovery [ms]": 1e3 * d["recovery_time"], "outcome": r.outcome,
                 "failed": "; ".join(r.checks.criterion[~r.checks.passed])})
table = pd.DataFrame(rows).set_index("retained voltage [pu]")
print(table.to_string(float_format="%.3f"))

figure, ax = plt.subplots(figsize=(10, 4))
for retained, r in runs.items():
    window = r.data.loc[8.9:9.4]
    ax.plot(window.index, window["breaker_active_power"], label=f"sag to {retained} pu")
ax.set_xlabel("time [s]")
ax.set_ylabel(f"breaker_active_power [{runs[0.5].units['breaker_active_power']}]")
ax.legend()
figure.savefig("sag_study.png", dpi=80)

# Every sag is ridden through: no trip, connected at the end.
assert all(r.summary["first_fault_time"] == -1 and r.summary["final_state"] == 8 for r in runs.values())
