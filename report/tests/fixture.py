"""A small results file as `tarvelo check --report` writes it: three
scenarios (one passes, one fails on purpose, one is an expected failure),
two grid codes, synthetic but plausible time series."""

import math

GRID_CODES = [
    {
        "name": "ieee1547_2018_cat2", "title": "IEEE 1547-2018, category II", "status": "published",
        "edition": "IEEE Std 1547-2018", "source": "Values entered from the published tables; check them.",
        "nominal_frequency": 60.0, "notes": ["60 Hz tables."],
        "voltage": {
            "low": [[0, 0.3], [0.16, 0.3], [0.16, 0.45], [0.32, 0.45], [0.32, 0.65], [3, 0.65], [5, 0.88]],
            "high": [[0, 1.2], [0.2, 1.2], [0.2, 1.175], [0.5, 1.175], [0.5, 1.15], [1, 1.15], [1, 1.1]],
            "trip_low": [[0, 0], [0.16, 0], [0.16, 0.45], [10, 0.45], [10, 0.7]],
        },
        "frequency": {"low": [[0, 57.0], [299, 57.0], [299, 58.8]], "high": [[0, 61.8], [299, 61.8], [299, 61.2]]},
        "criteria": {},
    },
    {
        "name": "entsoe_rfg_ppm", "title": "EU network code RfG, power park module (example values)",
        "status": "example", "edition": "Regulation (EU) 2016/631", "source": "Values entered; check them.",
        "nominal_frequency": 50.0, "notes": [],
        "voltage": {"low": [[0, 0.05], [0.15, 0.05], [0.15, 0.15], [0.15, 0.15], [0.15, 0.15], [3, 0.85]]},
        "frequency": {"low": [[0, 47.5], [1800, 47.5], [1800, 49.0]], "high": [[0, 51.5], [1800, 51.5], [1800, 51.0]]},
        "criteria": {"reactive_current_rise_time": 0.03},
    },
]

PANELS = [
    {"title": "Voltage at the connection, positive sequence", "short": "voltage", "unit": "pu", "range": [0, 1.2],
     "traces": [{"key": "voltage_pos_pu", "label": "positive sequence [pu]"}]},
    {"title": "Active and reactive power at the connection", "short": "power", "unit": "kW, kvar",
     "traces": [{"key": "active_power", "label": "P [kW]"}, {"key": "reactive_power", "label": "Q [kvar]"}]},
    {"title": "Reactive current against the law", "short": "reactive current", "unit": "pu of rated current",
     "traces": [{"key": "reactive_current_pu", "label": "measured [pu]"},
                {"key": "reactive_law_pu", "label": "law [pu]", "dashed": True}]},
    {"title": "Controller state and fault word", "short": "state", "unit": "1", "step": True,
     "traces": [{"key": "state", "label": "state"}, {"key": "fault_word", "label": "fault word"}]},
]


def series(duration, dip_start, dip_end, depth, trip=None, n=900):
    s = {k: [] for k in ("time", "voltage_pos_pu", "active_power", "reactive_power", "reactive_current_pu",
                         "reactive_law_pu", "state", "fault_word")}
    for k in range(n):
        t = duration * k / (n - 1)
        inside = dip_start <= t < dip_end
        v = depth if inside else 1.0
        tripped = trip is not None and t >= trip
        s["time"].append(round(t, 6))
        s["voltage_pos_pu"].append(v + 0.01 * math.sin(7 * t))
        s["active_power"].append(0.0 if tripped else (1725.0 * min(t / 4.0, 1.0) * (v if inside else 1.0)))
        s["reactive_power"].append(0.0 if tripped else (900.0 * (1 - depth) if inside else 0.0))
        s["reactive_law_pu"].append(min(2 * (0.9 - v), 1.0) if v < 0.9 else 0.0)
        s["reactive_current_pu"].append(0.0 if tripped else s["reactive_law_pu"][-1] * 0.97)
        s["state"].append(0 if tripped else (8 if t > 1 else 6))
        s["fault_word"].append(16 if tripped else 0)
    return s


def scenario(name, outcome, depth, start, length, criteria, kind="voltage", value=None, expected="", trip=None,
             nominal=50.0):
    duration = 9.0
    event = {"label": "%s event at %g s" % (kind, start), "kind": kind, "start": start, "end": start + length}
    zoom_from, zoom_to = start - 0.1, min(start + length + 0.5, duration)
    full = series(duration, start, start + length, depth if kind == "voltage" else 1.0, trip)
    zoom = series(duration, start, start + length, depth if kind == "voltage" else 1.0, trip, n=3000)
    keep = [k for k, t in enumerate(zoom["time"]) if zoom_from <= t <= zoom_to]
    zoom = {key: [values[k] for k in keep] for key, values in zoom.items()}
    return {
        "name": name, "description": "%s for %g ms" % (kind, length * 1e3), "origin": "built-in:" + name,
        "duration": duration, "wall_seconds": 0.4, "outcome": outcome, "expected_failure": expected, "errors": [],
        "criteria": criteria, "events": [event],
        "trip": {"time": trip, "fault_word": 16, "fault_names": "UNDER_VOLTAGE_FAULT"} if trip else None,
        "points": [{"kind": kind, "value": value if value is not None else depth, "duration": length, "start": start,
                    "label": event["label"], "nominal_frequency": nominal, "zones": {}}],
        "series": full, "panels": PANELS,
        "zooms": [{"label": event["label"], "from": zoom_from, "to": zoom_to, "series": zoom}],
    }


def results(names=("dip_045_pass", "dip_030_fail", "frequency_515_xfail")):
    ok = {"name": "no protection trip", "passed": True, "detail": "none"}
    rise = {"name": "reactive current rise time in voltage event at 6.5 s", "passed": True,
            "detail": "90 % of the step after 22.0 ms (limit 30.0 ms)", "value": 22.0, "limit": 30.0, "unit": "ms"}
    failed = {"name": "connected through the envelope's time", "passed": False,
              "detail": "tripped at 6.700 s (required until 7.000 s)", "value": 6.7, "limit": 7.0, "unit": "s"}
    freq = {"name": "no protection trip", "passed": False, "detail": "fault at 3.110 s, word 32 (OVER_FREQUENCY_FAULT)"}
    return {
        "format": "tarvelo-check-results", "format_version": 1, "title": "Tarvelo grid-code compliance report",
        "date": "2026-12-14T21:00:00Z", "command": "tarvelo check --report out/report",
        "tool_version": "tarvelo 1.0.0",
        "library": {"path": "/opt/Tarvelo_DLL.so", "version": "1.0.0", "sha256": "ab" * 32},
        "machine": {"hostname": "test-host", "system": "Linux x86_64", "cpu": "test cpu", "processors": 2},
        "parameters": {"names": ["p%d" % k for k in range(20)], "units": [""] * 20, "values": [float(k) for k in range(20)]},
        "scenario_set": {"names": list(names), "sha256": "cd" * 32},
        "grid_codes": GRID_CODES,
        "scenarios": [
            scenario(names[0], "PASS", 0.45, 6.5, 0.32, [ok, rise]),
            scenario(names[1], "FAIL", 0.30, 6.5, 0.5, [failed, ok], trip=6.7),
            scenario(names[2], "XFAIL", 1.0, 3.0, 2.0, [freq], kind="frequency", value=51.5,
                     expected="over-frequency stage 1 trips at 50.5 Hz after 100 ms while exporting"),
        ],
        "study": None,
    }


def study_results():
    """A results file as `tarvelo sweep --report` writes it: no scenario
    sections, a study with a pass/fail and a KPI heat map over one pair of
    axes, and two worst cases with the command that runs each alone."""
    r = results()
    r.update(title="Tarvelo study report: small", command="tarvelo sweep small.toml --report out",
             scenario_set={"names": ["default"], "sha256": "ef" * 32}, grid_codes=[], scenarios=[])
    r["study"] = {
        "title": "Study small", "name": "small", "description": "SCR against retained voltage",
        "file": "/studies/small.toml", "sha256": "12" * 32, "base_scenario": "default", "sampling": "grid",
        "axes": [{"key": "plant.short_circuit_ratio", "label": "SCR", "kind": "list"},
                 {"key": "event.0.duration", "label": "dip duration", "kind": "list"}],
        "cases": 4, "counts": {"ok": 1, "failed": 2, "error": 1, "timeout": 0},
        "criteria": [{"name": "no protection trip", "checked": 3, "failed": 2}],
        "worst_by": "peak_converter_current_pu",
        "heatmaps": [
            {"title": "pass/fail", "kind": "pass", "figure": "pass", "x_label": "SCR", "y_label": "dip duration",
             "z_label": "share passing", "x": [1.5, 5], "y": ["100 ms", "300 ms"], "z": [[0.0, 1.0], [None, 0.5]]},
            {"title": "min_poc_voltage, lowest over the other axes", "kind": "kpi", "figure": "min_poc_voltage",
             "lower_is_worse": True, "x_label": "SCR", "y_label": "dip duration", "z_label": "min_poc_voltage [pu]",
             "x": [1.5, 5], "y": ["100 ms", "300 ms"], "z": [[0.12, 0.3], [None, 0.31]]},
        ],
        "worst_cases": [
            {"scenario": "case 2", "case_id": "a1b2c3", "case_index": 2, "status": "error", "outcome": "ERROR",
             "parameters": {"plant.short_circuit_ratio": 1.5, "event.0.duration": "300 ms"}, "failed": [],
             "message": "the case's process was ended by signal 11 (SIGSEGV)", "figure": "peak_converter_current_pu",
             "value": None, "unit": "pu",
             "command": "tarvelo sim default --set plant.short_circuit_ratio=1.5 --set 'event.0.duration=\"300 ms\"' "
                        "-o sweep-out/small/case-a1b2c3"},
            {"scenario": "case 0", "case_id": "d4e5f6", "case_index": 0, "status": "failed", "outcome": "FAIL",
             "parameters": {"plant.short_circuit_ratio": 1.5, "event.0.duration": "100 ms"},
             "failed": [{"name": "no protection trip", "detail": "fault at 5.700 s, word 32 <OVER_FREQUENCY>"}],
             "message": "", "figure": "peak_converter_current_pu", "value": 1.31, "unit": "pu",
             "command": "tarvelo sim default --set plant.short_circuit_ratio=1.5 -o sweep-out/small/case-d4e5f6"},
        ],
    }
    return r
