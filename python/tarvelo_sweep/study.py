"""A study file: a base scenario, fixed changes and axes over scenario
values, expanded into cases (a full grid, or Latin-hypercube samples).

Every mistake is collected and reported together, each as
file:line:column, before anything runs (StudyError)."""
import dataclasses
import itertools
import math
import os
import random
import re
import statistics
import tomllib

from .locate import Locator

SAMPLINGS = ("grid", "latin_hypercube")
DISTRIBUTIONS = {
    # name: (parameters, check of the width)
    "uniform": ("low", "high"),
    "normal": ("mean", "std"),
    "lognormal": ("mu", "sigma"),
    "triangular": ("low", "mode", "high"),
}
STUDY_KEYS = {"name", "description", "scenario", "sampling", "samples", "seed", "time_limit", "output", "start"}
STARTS = ("standstill", "steady")  # [study] start: every case from standstill, or from its steady state
REPORT_KEYS = {"heatmaps", "kpis", "worst_by", "worst_count", "bins"}
AXIS_KEYS = {"key", "values", "start", "stop", "count", "spacing", "distribution", "seed", "label", "unit"} | {
    p for params in DISTRIBUTIONS.values() for p in params}
TOP_KEYS = {"study", "set", "axis", "report"}
DEFAULT_TIME_LIMIT = 300.0  # s per case
MAX_TIME_LIMIT = 86400.0    # s per case: a day
MAX_CASES = 100_000         # cases of one study (grid product or samples)
MAX_KEY_DEPTH = 8           # levels of a dotted scenario key (event.0.magnitude is 3)
MAX_STUDY_FILE_BYTES = 4 << 20  # a hand-written study file is a few kB
DEFAULT_KPIS = ("min_poc_voltage", "peak_converter_current_pu", "reactive_current_error",
                "active_power_recovery_time", "trip_delay")


class StudyError(Exception):
    """Mistakes in a study file, one a line, each file:line:column: message."""

    def __init__(self, messages):
        self.messages = list(messages)
        super().__init__("\n".join(self.messages))


@dataclasses.dataclass
class Axis:
    key: str                  # scenario value, as tarvelo sim --set names it
    index: int                # position among the [[axis]] tables
    kind: str                 # "values", "range" or "random"
    values: list = None       # list axes; also the expanded values of the others (grid)
    start: float = None
    stop: float = None
    count: int = None
    spacing: str = "linear"
    distribution: str = None
    parameters: dict = None
    seed: int = 0
    label: str = None
    unit: str = None          # the unit the numbers are in ("s", "deg"): each case's value carries it

    @property
    def title(self):
        return self.label or self.key

    def value_at(self, u):
        """The axis's value at quantile u in [0, 1) (Latin-hypercube sampling)."""
        if self.kind == "values":
            return self.values[min(int(u * len(self.values)), len(self.values) - 1)]
        if self.kind == "range":
            if self.spacing == "log":
                return _tidy(math.exp(math.log(self.start) + u * (math.log(self.stop) - math.log(self.start))))
            return _tidy(self.start + u * (self.stop - self.start))
        return _inverse_cdf(self.distribution, self.parameters, u)


@dataclasses.dataclass
class Study:
    path: str                 # the study file, absolute
    text: str
    name: str
    description: str
    scenario: str             # built-in name or absolute path of a .toml
    sampling: str
    samples: int
    seed: int
    time_limit: float         # s per case
    output: str               # folder of the database, plots and summary
    fixed: list               # [(key, value)] applied to every case, before the axes
    axes: list
    report: dict
    locator: Locator = dataclasses.field(repr=False, default=None)

    @property
    def database(self):
        return os.path.join(self.output, self.name + ".sqlite")

    def position(self, *path, value=False):
        line, col = (self.locator.value if value else self.locator.key)(*path)
        return f"{self.path}:{line}:{col}"

    def set_position(self, key):
        """file:line:column of a [set] key, written dotted or quoted."""
        for path in (("set",) + tuple(key.split(".")), ("set", key)):
            if path in self.locator.keys:
                return self.position(*path)
        return self.position("set")

    def axis_position(self, axis, field="key", value=True):
        return self.position("axis", axis.index, field, value=value)


def _tidy(x):
    """A computed grid value, rounded to 12 significant digits: 0.7125, not 0.7124999999999999."""
    return float(f"{x:.12g}")


def _inverse_cdf(name, p, u):
    u = min(max(u, 1e-12), 1.0 - 1e-12)
    if name == "uniform":
        return p["low"] + u * (p["high"] - p["low"])
    if name == "normal":
        return statistics.NormalDist(p["mean"], p["std"]).inv_cdf(u)
    if name == "lognormal":
        return math.exp(statistics.NormalDist(p["mu"], p["sigma"]).inv_cdf(u))
    low, mode, high = p["low"], p["mode"], p["high"]
    split = (mode - low) / (high - low)
    if u < split:
        return low + math.sqrt(u * (high - low) * (mode - low))
    return high - math.sqrt((1.0 - u) * (high - low) * (high - mode))


def parse_duration(value):
    """A time limit: seconds as a number, or "90 s", "500 ms", "2 min"."""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    if isinstance(value, str):
        m = re.fullmatch(r"\s*([0-9.eE+-]+)\s*(s|ms|min|h)\s*", value)
        if m:
            try:
                number = float(m.group(1))
            except ValueError:
                return None
            return number * {"s": 1.0, "ms": 1e-3, "min": 60.0, "h": 3600.0}[m.group(2)]
    return None


def _flatten(table):
    """{"plant": {"x_over_r": 5}} -> [("plant.x_over_r", 5)], in the file's order,
    and the keys nested deeper than MAX_KEY_DEPTH (not followed: no recursion)."""
    out, deep = [], []
    stack = [("", 0, iter(table.items()))]
    while stack:
        prefix, depth, items = stack[-1]
        item = next(items, None)
        if item is None:
            stack.pop()
            continue
        name = f"{prefix}{item[0]}"
        if not isinstance(item[1], dict):
            out.append((name, item[1]))
        elif depth + 1 >= MAX_KEY_DEPTH:
            deep.append(name)
        else:
            stack.append((name + ".", depth + 1, iter(item[1].items())))
    return out, deep


def _report_problems(report):
    """(key, message) of each [report] value of the wrong kind, so that the
    report after the last case cannot fail on it."""
    def whole(v, low):
        return isinstance(v, int) and not isinstance(v, bool) and low <= v <= MAX_CASES

    checks = {
        "worst_count": (lambda v: whole(v, 0), f"worst_count must be a whole number from 0 to {MAX_CASES}"),
        "bins": (lambda v: whole(v, 1) and v <= 1000, "bins must be a whole number from 1 to 1000"),
        "worst_by": (lambda v: isinstance(v, str), "worst_by must be the name of a KPI, as text"),
        "kpis": (lambda v: isinstance(v, list) and all(isinstance(k, str) for k in v),
                 "kpis must be a list of KPI names"),
        "heatmaps": (lambda v: isinstance(v, list), "heatmaps must be a list of pairs of axis keys"),
    }
    return [(key, f"{message}, not {report[key]!r}"[:200]) for key, (good, message) in checks.items()
            if key in report and not good(report[key])]


def _is_plain_file_name(name):
    """One file name that stays in its folder: no "..", no separator, no hidden file."""
    return bool(re.fullmatch(r"[A-Za-z0-9_-][A-Za-z0-9_.-]{0,99}", name or ""))


def _is_scenario_scalar(v):
    """A value one --set can give: a finite number, text or true/false."""
    return isinstance(v, (bool, int, str)) or isinstance(v, float) and math.isfinite(v)


def _is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def with_steady_start(fixed):
    """The fixed changes with every case begun at its steady state: a change
    of the scenario itself, so that the case's identity, its reproduction
    command and its run all carry it."""
    return [(k, v) for k, v in fixed if k != "initial.state"] + [("initial.state", "running")]


def load_study(path, output=None, partial=False):
    """Reads and checks a study file; raises StudyError with every mistake.
    partial: returns (study, mistakes) instead, the study holding what could
    be read (so the simulator can check the good axes too), unless the file
    is not TOML at all."""
    path = os.path.abspath(path)
    try:
        with open(path, "rb") as f:
            raw = f.read(MAX_STUDY_FILE_BYTES + 1)
    except OSError as e:
        raise StudyError([f"{path}: cannot read: {e.strerror}"]) from None
    if len(raw) > MAX_STUDY_FILE_BYTES:
        raise StudyError([f"{path}:1:1: longer than {MAX_STUDY_FILE_BYTES >> 20} MiB, the most a study file "
                          "may be; nothing was run (give a smaller file)"])
    text = raw.decode("utf-8", errors="replace")
    try:
        data = tomllib.loads(text)
    except RecursionError:
        raise StudyError([f"{path}:1:1: arrays or tables nested too deeply to read; nothing was run"]) from None
    except tomllib.TOMLDecodeError as e:
        m = re.search(r"\(at line (\d+), column (\d+)\)", str(e))
        where = f"{m.group(1)}:{m.group(2)}" if m else "1:1"
        message = re.sub(r"\s*\(at line \d+, column \d+\)", "", str(e))
        raise StudyError([f"{path}:{where}: {message}"]) from None
    loc = Locator(text)
    errors = []

    def err(where, message):
        errors.append(f"{path}:{where[0]}:{where[1]}: {message}")

    for key in data:
        if key not in TOP_KEYS:
            err(loc.key(key), f"unknown key '{key}' (known: {', '.join(sorted(TOP_KEYS))})")
    head = data.get("study", {})
    if not isinstance(head, dict):
        err(loc.key("study"), "[study] must be a table")
        head = {}
    for key in head:
        if key not in STUDY_KEYS:
            err(loc.key("study", key), f"unknown key '{key}' in [study] (known: {', '.join(sorted(STUDY_KEYS))})")

    def study_value(key, kind, default):
        value = head.get(key, default)
        if key in head and not isinstance(value, kind) or isinstance(value, bool) and kind is not bool:
            err(loc.value("study", key), f"{key} must be {'a number' if kind in (int, float) else 'text'}")
            return default
        return value

    stem = os.path.splitext(os.path.basename(path))[0]
    name = study_value("name", str, stem)
    if not _is_plain_file_name(name):
        err(loc.value("study", "name") if "name" in head else (1, 1),
            f"name '{name}' must be letters, digits, '_', '-' or '.', not starting with '.' (it names files)"
            + ("" if "name" in head else "; the study file's own name is used: rename it or set [study] name"))
        name = stem if _is_plain_file_name(stem) else "study"
    description = study_value("description", str, "")
    scenario = study_value("scenario", str, "default")
    if scenario.endswith(".toml") or os.sep in scenario:
        candidate = os.path.join(os.path.dirname(path), scenario)
        if not os.path.isfile(candidate):
            err(loc.value("study", "scenario"), f"scenario file '{scenario}' not found (looked at {candidate})")
        scenario = os.path.abspath(candidate)
    sampling = study_value("sampling", str, "grid")
    if sampling not in SAMPLINGS:
        err(loc.value("study", "sampling"), f"sampling '{sampling}' is not one of {', '.join(SAMPLINGS)}")
        sampling = "grid"
    samples = head.get("samples")
    if sampling == "latin_hypercube":
        if samples is None:
            err(loc.key("study"), "a latin_hypercube study needs samples = N (the number of cases)")
            samples = 0
        elif not isinstance(samples, int) or isinstance(samples, bool) or not 1 <= samples <= MAX_CASES:
            err(loc.value("study", "samples"), f"samples must be a whole number from 1 to {MAX_CASES}, "
                f"not {samples!r}")
            samples = 0
    elif samples is not None:
        err(loc.key("study", "samples"), "samples has no meaning in a grid study (every combination is a case)")
    seed = head.get("seed", 0)
    if not isinstance(seed, int) or isinstance(seed, bool):
        err(loc.value("study", "seed"), f"seed must be a whole number, not {seed!r}")
        seed = 0
    if "seed" in head and sampling != "latin_hypercube":
        err(loc.key("study", "seed"), "[study] seed is for latin_hypercube sampling; a random axis has its own seed")
    time_limit = parse_duration(head.get("time_limit", DEFAULT_TIME_LIMIT))
    if time_limit is None or not 0 < time_limit <= MAX_TIME_LIMIT:
        err(loc.value("study", "time_limit"), f"time_limit must be a positive time of at most "
            f"{MAX_TIME_LIMIT:g} s such as \"120 s\", not {head.get('time_limit')!r}")
        time_limit = DEFAULT_TIME_LIMIT
    start = study_value("start", str, "standstill")
    if start not in STARTS:
        err(loc.value("study", "start"), f"start '{start}' is not one of {', '.join(STARTS)}")
        start = "standstill"
    out_dir = study_value("output", str, None)  # checked even when output is given
    out_dir = output or out_dir
    if out_dir is None:
        out_dir = os.path.join("sweep-out", name)
    out_dir = os.path.abspath(out_dir)

    fixed_table = data.get("set", {})
    fixed = []
    if not isinstance(fixed_table, dict):
        err(loc.key("set"), "[set] must be a table of scenario values (plant.short_circuit_ratio = 3)")
    else:
        fixed, deep = _flatten(fixed_table)
        for key in deep:
            err(loc.key("set"), f"[set] key '{key[:60]}...' is nested more than {MAX_KEY_DEPTH} levels deep: "
                "no scenario value is")
        for key, value in fixed:
            if not (_is_scenario_scalar(value) or isinstance(value, list)
                    and all(_is_scenario_scalar(v) for v in value)):
                err(loc.value("set", *key.split(".")), f"[set] {key} must be a number, text, true/false or a list of "
                    f"them, not {repr(value)[:60]}")
        fixed = [(k, v) for k, v in fixed if _is_scenario_scalar(v) or isinstance(v, list)
                 and all(_is_scenario_scalar(x) for x in v)]
    if start == "steady":
        fixed = with_steady_start(fixed)

    axes = []
    axis_tables = data.get("axis", [])
    if not isinstance(axis_tables, list):
        err(loc.key("axis"), "axes are [[axis]] tables")
        axis_tables = []
    if not axis_tables:
        err(loc.key("study") if "study" in data else (1, 1), "the study has no [[axis]]: nothing to vary")
    for index, table in enumerate(axis_tables):
        axis = _read_axis(table, index, sampling, loc, err)
        if axis is not None and isinstance(table, dict) and "unit" in table:
            unit = table["unit"]
            if not isinstance(unit, str) or not re.fullmatch(r"[A-Za-z%]+", unit):
                err(loc.value("axis", index, "unit"), f"unit of axis '{axis.key}' must be a unit "
                    f"such as \"s\", \"ms\" or \"deg\", not {unit!r}")
            elif axis.values is not None and not all(_is_number(v) for v in axis.values):
                err(loc.value("axis", index, "unit"), f"unit of axis '{axis.key}' goes with numbers only")
            else:
                axis.unit = unit
        if axis is not None:
            axes.append(axis)
    seen = {}
    fixed_keys = {k for k, _ in fixed}
    for axis in axes:
        if axis.key in seen:
            err(loc.value("axis", axis.index, "key"), f"'{axis.key}' is already the key of axis {seen[axis.key]}")
        seen.setdefault(axis.key, axis.index)
        if axis.key in fixed_keys:
            err(loc.value("axis", axis.index, "key"), f"'{axis.key}' is also set in [set]: keep one")

    report = data.get("report", {})
    if not isinstance(report, dict):
        err(loc.key("report"), "[report] must be a table")
        report = {}
    for key in report:
        if key not in REPORT_KEYS:
            err(loc.key("report", key), f"unknown key '{key}' in [report] (known: {', '.join(sorted(REPORT_KEYS))})")
    for key, problem in _report_problems(report):
        err(loc.value("report", key), problem)
        report = {k: v for k, v in report.items() if k != key}
    if sampling == "grid" and axes and all(a.values is not None for a in axes):
        total = math.prod(len(a.values) for a in axes)
        if total > MAX_CASES:
            err(loc.key("axis"), f"the grid has {total} cases, more than the {MAX_CASES} a study may have "
                "(fewer values per axis, or latin_hypercube sampling)")
    for pair in report.get("heatmaps", []):
        if not (isinstance(pair, list) and len(pair) == 2 and all(isinstance(p, str) and p in seen for p in pair)):
            err(loc.value("report", "heatmaps"), f"heatmaps: {pair!r} is not a pair of axis keys "
                f"(axes: {', '.join(seen)})")
    study = Study(path=path, text=text, name=name, description=description, scenario=scenario,
                  sampling=sampling, samples=samples or 0, seed=seed, time_limit=time_limit, output=out_dir,
                  fixed=fixed, axes=axes, report=report, locator=loc)
    if partial:
        return study, errors
    if errors:
        raise StudyError(errors)
    return study


def _read_axis(table, index, sampling, loc, err):
    if not isinstance(table, dict):
        err(loc.key("axis"), f"axis {index} must be a table")
        return None
    here = ("axis", index)
    bad = False
    for key in table:
        if key not in AXIS_KEYS:
            err(loc.key(*here, key), f"unknown key '{key}' in [[axis]] {index} (known: key, label, values; "
                "start, stop, count, spacing; distribution, seed, count and the distribution's parameters)")
            bad = True
    key = table.get("key")
    if not isinstance(key, str) or not re.fullmatch(r"[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)*", key):
        err(loc.value(*here, "key") if "key" in table else loc.key(*here),
            "an axis needs key = \"table.value\", the scenario value it varies (as tarvelo sim --set names it)"
            if key is None else f"key {key!r} is not a dotted scenario key such as \"plant.short_circuit_ratio\"")
        return None
    label = table.get("label")
    kinds = [k for k, present in (("values", "values" in table), ("range", "start" in table or "stop" in table),
                                  ("random", "distribution" in table)) if present]
    if len(kinds) != 1:
        err(loc.key(*here, "key"), f"axis '{key}' needs exactly one of: values = [...]; start, stop and count; "
            "distribution = ... " + (f"(it has {' and '.join(kinds)})" if kinds else "(it has none)"))
        return None
    kind = kinds[0]
    lhs = sampling == "latin_hypercube"

    def count_of(required):
        if "count" not in table:
            if required:
                err(loc.key(*here, "key"), f"axis '{key}' needs count = N")
            return None
        count = table["count"]
        if lhs:
            err(loc.key(*here, "count"), "count has no meaning in a latin_hypercube study ([study] samples sets "
                "the number of cases)")
            return None
        if not isinstance(count, int) or isinstance(count, bool) or not 1 <= count <= MAX_CASES:
            err(loc.value(*here, "count"), f"count must be a whole number from 1 to {MAX_CASES}, not {count!r}")
            return None
        return count

    if kind == "values":
        values = table["values"]
        if not isinstance(values, list) or not values:
            err(loc.value(*here, "values"), f"values of axis '{key}' must be a non-empty list")
            return None
        if len(values) > MAX_CASES:
            err(loc.value(*here, "values"), f"axis '{key}' has {len(values)} values, more than {MAX_CASES}")
            return None
        odd = next((v for v in values if not _is_scenario_scalar(v)), None)
        if odd is not None:
            err(loc.value(*here, "values"), f"values of axis '{key}' must be numbers, text or true/false, "
                f"not {type(odd).__name__} {repr(odd)[:60]}")
            return None
        for extra in ("count", "seed", "spacing"):
            if extra in table:
                err(loc.key(*here, extra), f"{extra} has no meaning for a list of values")
                bad = True
        return None if bad else Axis(key=key, index=index, kind=kind, values=list(values), label=label)

    if kind == "range":
        start, stop = table.get("start"), table.get("stop")
        spacing = table.get("spacing", "linear")
        for name, v in (("start", start), ("stop", stop)):
            if not _is_number(v) or not math.isfinite(v):
                err(loc.value(*here, name) if name in table else loc.key(*here, "key"),
                    f"{name} of axis '{key}' must be a number (in the value's SI unit)"
                    if name in table else f"axis '{key}' needs {name}")
                bad = True
        if spacing not in ("linear", "log"):
            err(loc.value(*here, "spacing"), f"spacing must be \"linear\" or \"log\", not {spacing!r}")
            bad = True
        count = count_of(required=not lhs)
        if bad or (count is None and not lhs):
            return None
        if not stop > start:
            err(loc.value(*here, "stop"), f"empty range: stop {stop} is not above start {start}")
            return None
        if spacing == "log" and start <= 0:
            err(loc.value(*here, "start"), f"a log range needs a positive start, not {start}")
            return None
        axis = Axis(key=key, index=index, kind=kind, start=float(start), stop=float(stop), count=count,
                    spacing=spacing, label=label)
        if count is not None:
            if count == 1:
                axis.values = [_tidy(start)]
            else:
                axis.values = [axis.value_at(k / (count - 1)) if k < count - 1 else _tidy(stop) for k in range(count)]
        return axis

    distribution = table.get("distribution")
    if distribution not in DISTRIBUTIONS:
        err(loc.value(*here, "distribution"), f"distribution {distribution!r} is not one of "
            f"{', '.join(DISTRIBUTIONS)}")
        return None
    needed = DISTRIBUTIONS[distribution]
    parameters = {}
    for name in needed:
        v = table.get(name)
        if not _is_number(v) or not math.isfinite(v):
            err(loc.value(*here, name) if name in table else loc.key(*here, "distribution"),
                f"a {distribution} distribution needs {name} = <number>")
            bad = True
        parameters[name] = v
    for name in table:
        if name in {p for ps in DISTRIBUTIONS.values() for p in ps} and name not in needed:
            err(loc.key(*here, name), f"{name} is not a parameter of a {distribution} distribution "
                f"(it takes {', '.join(needed)})")
            bad = True
    if bad:
        return None
    width_errors = {
        "uniform": ("high", parameters.get("high", 0) - parameters.get("low", 0) if distribution == "uniform" else 1,
                    "high must be above low"),
        "normal": ("std", parameters.get("std"), "std must be positive"),
        "lognormal": ("sigma", parameters.get("sigma"), "sigma must be positive"),
        "triangular": ("high", parameters.get("high", 0) - parameters.get("low", 0)
                       if distribution == "triangular" else 1, "high must be above low"),
    }
    name, width, message = width_errors[distribution]
    if not width > 0:
        err(loc.value(*here, name), f"distribution of axis '{key}' has a {'negative' if width < 0 else 'zero'} "
            f"width: {message}")
        return None
    if distribution == "triangular" and not parameters["low"] <= parameters["mode"] <= parameters["high"]:
        err(loc.value(*here, "mode"), "mode must lie between low and high")
        return None
    seed = table.get("seed", 0)
    if "seed" in table and lhs:
        err(loc.key(*here, "seed"), "seed of an axis has no meaning in a latin_hypercube study ([study] seed)")
        return None
    if not isinstance(seed, int) or isinstance(seed, bool):
        err(loc.value(*here, "seed"), f"seed must be a whole number, not {seed!r}")
        return None
    count = count_of(required=not lhs)
    if count is None and not lhs:
        return None
    axis = Axis(key=key, index=index, kind=kind, distribution=distribution, parameters=parameters, seed=seed,
                count=count, label=label)
    if count is not None:
        rng = random.Random(seed)
        axis.values = [_inverse_cdf(distribution, parameters, rng.random()) for _ in range(count)]
    return axis


def expand(study):
    """The study's cases, in a fixed order: a list of {axis key: value}."""
    if study.sampling == "grid":
        return [dict(zip((a.key for a in study.axes), combo))
                for combo in itertools.product(*(a.values for a in study.axes))]
    rng = random.Random(study.seed)
    n = study.samples
    columns = []
    for axis in study.axes:
        strata = list(range(n))
        rng.shuffle(strata)
        columns.append([axis.value_at((strata[i] + rng.random()) / n) for i in range(n)])
    return [{axis.key: columns[d][i] for d, axis in enumerate(study.axes)} for i in range(n)]


def axis_value(axis, value):
    """An axis value as --set reads it: with the axis's unit when it has one
    ("0.15 s"), so that a value with a dimension always carries its unit."""
    if axis is None or axis.unit is None or not _is_number(value):
        return toml_value(value)
    return toml_value(f"{value!r} {axis.unit}")


def toml_value(value):
    """A value as tarvelo sim --set reads it (a TOML value)."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if math.isnan(value):
            return "nan"
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        return repr(value)
    if isinstance(value, str):
        # Every control character escaped: the value travels on one line of
        # the simulator's protocol, whose fields the unit separator divides.
        named = {"\\": "\\\\", '"': '\\"', "\n": "\\n", "\t": "\\t"}
        escaped = "".join(named.get(ch) or (f"\\u{ord(ch):04x}" if ch < " " or ch == "\x7f" else ch)
                          for ch in value)
        return f'"{escaped}"'
    if isinstance(value, list):
        return "[" + ", ".join(toml_value(v) for v in value) + "]"
    raise TypeError(f"cannot write {value!r} as a scenario value")
