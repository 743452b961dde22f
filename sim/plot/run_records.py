"""Reading a run's record and thinning its traces for a figure.

The build joins this text in front of the scripts that read runs
(plot_run.py, plot_signals.py), so that each travels as one script.

read_record(path) reads any record `tarvelo sim` writes: CSV ("name [unit]"
headers), the same CSV gzip-compressed (.csv.gz), or COMTRADE (.cfg with its
.dat, ASCII or BINARY). It returns (columns, units): a dict of column name to
numpy array ("time" in s included) and a dict of column name to unit.
"""
import gzip
import os
import sys
import warnings

try:
    import numpy as np
except ImportError:
    sys.stderr.write("the plots need Debian's python3-numpy and python3-matplotlib\n")
    sys.exit(3)

# Columns renamed for where they are measured: a record written before
# reads under the present names.
RENAMED = {"active_power": "breaker_active_power", "reactive_power": "breaker_reactive_power"}


class RecordError(Exception):
    """A record that cannot be read; the message names the file."""


def _split_header(header):
    names, units = [], {}
    for h in header:
        name, _, unit = h.strip().partition(" [")
        name = RENAMED.get(name, name)
        names.append(name)
        units[name] = unit.rstrip("]") if unit else "1"
    return names, units


def _read_csv(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as f:
        header = f.readline().rstrip("\n").split(",")
    names, units = _split_header(header)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # "no data": told below as "no rows"
        data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    if data.size == 0:
        raise RecordError(f"{path}: not a simulator record (no rows)")
    if data.shape[1] != len(names):
        raise RecordError(f"{path}: {data.shape[1]} values a row for {len(names)} columns")
    return {n: data[:, k] for k, n in enumerate(names)}, units


def _read_comtrade(path):
    with open(path, encoding="latin-1") as f:
        lines = [line.rstrip("\r\n") for line in f]
    try:
        counts = lines[1].split(",")
        n_analog, n_digital = int(counts[1].rstrip("Aa")), int(counts[2].rstrip("Dd"))
        analog = [lines[2 + k].split(",") for k in range(n_analog)]
        digital = [lines[2 + n_analog + k].split(",") for k in range(n_digital)]
        at = 2 + n_analog + n_digital + 1  # after the line frequency
        rates = int(lines[at])
        samples = int(lines[at + 1 + max(rates, 1) - 1].split(",")[1])
        at += 1 + max(rates, 1) + 2
        kind = lines[at].strip().upper()
        timemult = float(lines[at + 1]) if len(lines) > at + 1 and lines[at + 1].strip() else 1.0
    except (IndexError, ValueError) as error:
        raise RecordError(f"{path}: not a COMTRADE configuration this reader knows ({error})") from None
    dat = os.path.splitext(path)[0] + ".dat"
    words = (n_digital + 15) // 16
    if kind == "ASCII":
        table = np.loadtxt(dat, delimiter=",", ndmin=2)
        stamps, raw, bits = table[:, 1], table[:, 2:2 + n_analog], table[:, 2 + n_analog:] != 0
        raw[raw == 99999] = np.nan  # the format's mark of a missing sample
    elif kind == "BINARY":
        layout = np.dtype([("n", "<u4"), ("t", "<u4"), ("a", "<i2", (n_analog,)), ("d", "<u2", (words,))])
        table = np.fromfile(dat, dtype=layout)
        stamps, raw = table["t"].astype(float), table["a"].astype(float)
        raw[table["a"] == -32768] = np.nan  # the format's mark of a missing sample
        bits = np.array([(table["d"][:, k // 16] >> (k % 16)) & 1 for k in range(n_digital)]).T != 0
    else:
        raise RecordError(f"{path}: COMTRADE data of type {kind} is not read here (ASCII or BINARY)")
    if len(stamps) != samples:
        raise RecordError(f"{dat}: {len(stamps)} samples where the configuration states {samples}")
    columns, units = {"time": stamps * timemult * 1e-6}, {"time": "s"}
    for k, fields in enumerate(analog):
        name = RENAMED.get(fields[1], fields[1])
        columns[name] = raw[:, k] * float(fields[5]) + float(fields[6])
        units[name] = fields[4] or "1"
    for k, fields in enumerate(digital):
        columns[fields[1]] = bits[:, k].astype(float)
        units[fields[1]] = "1"
    return columns, units


def read_record(path):
    """(columns, units) of a record; RecordError or OSError if it cannot be read."""
    try:
        columns, units = _read_comtrade(path) if path.lower().endswith(".cfg") else _read_csv(path)
    except ValueError as error:
        # numpy's own advice after the semicolon is about its API, not the record.
        raise RecordError(f"{path}: {str(error).splitlines()[0].split(';')[0]}") from None
    if "time" not in columns or len(columns["time"]) == 0:
        raise RecordError(f"{path}: not a simulator record (no time column or no rows)")
    return columns, units


def decimate(t, y, bins):
    """At most two points per bin of equal sample count: each bin's minimum
    and maximum in their time order, so that peaks and short pulses stay
    visible at the figure's resolution. `bins` is the width in pixels."""
    n = len(t)
    step = int(np.ceil(n / max(bins, 1)))
    if step <= 2:
        return t, y
    blocks = n // step
    tb = t[: blocks * step].reshape(blocks, step)
    yb = y[: blocks * step].reshape(blocks, step)
    # NaN marks a gap: it must win the bin so that the line breaks there.
    with np.errstate(invalid="ignore"):
        lo, hi = np.argmin(yb, axis=1), np.argmax(yb, axis=1)
    first, second = np.minimum(lo, hi), np.maximum(lo, hi)
    rows = np.arange(blocks)
    tt = np.column_stack([tb[rows, first], tb[rows, second]]).ravel()
    yy = np.column_stack([yb[rows, first], yb[rows, second]]).ravel()
    # The first and last samples too, so that the trace spans the record.
    rest = slice(blocks * step, n) if blocks * step < n else slice(n - 1, n)
    return np.concatenate([t[:1], tt, t[rest]]), np.concatenate([y[:1], yy, y[rest]])
