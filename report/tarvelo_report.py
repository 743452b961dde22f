#!/usr/bin/python3
"""Compliance report: one self-contained HTML page (and its PDF) from the
results file `tarvelo check --report` writes (results.json, described in
docs/report.md).

    tarvelo_report.py results.json -o report.html [--pdf report.pdf]

Every style, script and picture is inline; the page's Content-Security-Policy
forbids any request to the network, so it reads the same offline, attached to
a mail or archived. The charts are SVG drawn here: regions and curves of each
grid code's ride-through envelopes with every tested point, and per scenario
the point-of-connection quantities over time with a zoom on each event.
The PDF is the same page printed by headless Chromium on A4.

Hook for studies (`tarvelo sweep ... --report`): a top-level "study" object in
the results file is drawn by render_study(): heat maps of a figure over two
swept values and a table of worst cases (format in docs/report.md).
"""

import argparse
import html
import json
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

FORMAT = "tarvelo-check-results"
FORMAT_VERSION = 1

CSP = ("default-src 'none'; img-src data:; style-src 'unsafe-inline'; "
       "script-src 'unsafe-inline'; base-uri 'none'; form-action 'none'")

OUTCOMES = {
    # outcome: (label, css class, what it means)
    "PASS": ("pass", "pass", "every criterion met"),
    "FAIL": ("FAIL", "fail", "a criterion not met"),
    "XFAIL": ("expected failure", "xfail", "fails for a documented reason of the controller's design"),
    "XPASS": ("unexpected pass", "xpass", "marked as an expected failure, yet passed: the reason is stale"),
    "ERROR": ("error", "error", "the run did not complete"),
}
VERDICTS = {
    # verdict: (label, css class, colour)
    "compliant": ("compliant", "pass", "#1a7f37"),
    "not compliant": ("NOT COMPLIANT", "fail", "#cf222e"),
    "not assessable": ("not assessable", "error", "#57606a"),
    "not applicable": ("not applicable", "none", "#8c959f"),
}
OUTCOME_COLOURS = {"PASS": "#1a7f37", "FAIL": "#cf222e", "XFAIL": "#bf8700", "XPASS": "#8250df", "ERROR": "#57606a"}
TRACE_COLOURS = ["#0550ae", "#cf222e", "#1a7f37", "#8250df", "#bf8700", "#116329", "#953800", "#57606a"]


def esc(text):
    return html.escape(str(text), quote=True)


def fmt(value, digits=4):
    """A number as a person reads it: significant digits, no float noise."""
    if value is None:
        return "–"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, (int, str)):
        return str(value)
    if not math.isfinite(value):
        return str(value)
    if value == 0:
        return "0"
    text = "%.*g" % (digits, value)
    if "e" in text:
        mantissa, exponent = text.split("e")
        return "%s×10^%d" % (mantissa, int(exponent))
    return text


def fmt_duration(seconds):
    if seconds is None:
        return "–"
    if seconds < 1.0:
        return "%s ms" % fmt(seconds * 1e3, 4)
    if seconds >= 120.0:
        return "%s min" % fmt(seconds / 60.0, 3)
    return "%s s" % fmt(seconds, 4)


def c(value):
    """A chart coordinate: one decimal is finer than a pixel."""
    return "%.1f" % value


# ---------------------------------------------------------------- axes

class Axis:
    def __init__(self, lo, hi, pix_lo, pix_hi, log=False):
        if log:
            lo, hi = math.log10(lo), math.log10(hi)
        if hi <= lo:
            hi = lo + 1.0
        self.lo, self.hi, self.pix_lo, self.pix_hi, self.log = lo, hi, pix_lo, pix_hi, log

    def __call__(self, value):
        if self.log:
            value = math.log10(max(value, 10 ** self.lo))
        return self.pix_lo + (value - self.lo) * (self.pix_hi - self.pix_lo) / (self.hi - self.lo)

    def ticks(self):
        if self.log:
            return [10.0 ** k for k in range(int(math.floor(self.lo)), int(math.ceil(self.hi)) + 1)
                    if self.lo - 1e-9 <= k <= self.hi + 1e-9]
        span = self.hi - self.lo
        raw = span / 6.0
        magnitude = 10 ** math.floor(math.log10(raw))
        step = next(m * magnitude for m in (1, 2, 2.5, 5, 10) if m * magnitude >= raw)
        first = math.ceil(self.lo / step - 1e-9) * step
        ticks = []
        value = first
        while value <= self.hi + step * 1e-6:
            ticks.append(0.0 if abs(value) < step * 1e-9 else value)
            value += step
        return ticks


def nice_range(values, pad=0.05):
    finite = [v for v in values if v is not None and math.isfinite(v)]
    if not finite:
        return 0.0, 1.0
    lo, hi = min(finite), max(finite)
    if hi - lo < 1e-9:
        spread = abs(hi) * 0.1 or 1.0
        return lo - spread, hi + spread
    margin = (hi - lo) * pad
    return lo - margin, hi + margin


def tick_label(value, log=False):
    if log:
        if value >= 1:
            return "%g s" % value
        return "%g ms" % (value * 1e3)
    return fmt(value, 6)


def frame(width, height, left, top, right, bottom, xaxis, yaxis, xlabel, ylabel, xlog=False, font=11):
    """Grid, axes, tick labels and axis titles of a chart; `font` is the
    largest size its text is drawn at (in print), in chart units."""
    out = []
    out.append('<rect x="%s" y="%s" width="%s" height="%s" class="plotarea"/>'
               % (c(left), c(top), c(width - left - right), c(height - top - bottom)))
    for t in xaxis.ticks():
        x = xaxis(t)
        out.append('<line x1="%s" y1="%s" x2="%s" y2="%s" class="grid"/>' % (c(x), c(top), c(x), c(height - bottom)))
        out.append('<text x="%s" y="%s" class="tick" text-anchor="middle">%s</text>'
                   % (c(x), c(height - bottom + font + 3), esc(tick_label(t, xlog))))
    for t in yaxis.ticks():
        y = yaxis(t)
        out.append('<line x1="%s" y1="%s" x2="%s" y2="%s" class="grid"/>' % (c(left), c(y), c(width - right), c(y)))
        out.append('<text x="%s" y="%s" class="tick" text-anchor="end">%s</text>'
                   % (c(left - 5), c(y + 0.35 * font), esc(tick_label(t))))
    out.append('<text x="%s" y="%s" class="axis-title" text-anchor="middle">%s</text>'
               % (c((left + width - right) / 2), c(height - 4), esc(xlabel)))
    out.append('<text x="%s" y="%s" class="axis-title" text-anchor="middle" transform="rotate(-90 %s %s)">%s</text>'
               % (c(font + 1), c((top + height - bottom) / 2), c(font + 1), c((top + height - bottom) / 2), esc(ylabel)))
    return out


# ---------------------------------------------------------------- envelopes

def curve_points(curve, t_end):
    """Corners of a curve as (time, value), extended to t_end; the segments
    between corners are linear in time, so on a logarithmic axis each is
    drawn through intermediate points."""
    points = []
    for k, (t, v) in enumerate(curve):
        if k > 0:
            t0, v0 = curve[k - 1]
            if t > t0 and v != v0:
                for i in range(1, 24):
                    s = t0 + (t - t0) * i / 24.0
                    points.append((s, v0 + (v - v0) * i / 24.0))
        points.append((t, v))
    if points[-1][0] < t_end:
        points.append((t_end, points[-1][1]))
    return points


def envelope_chart(code, quantity, points, chart_id):
    """A ride-through envelope: the must-stay-connected zone between the low
    and high curves, the must-trip zones beyond the trip curves, and every
    tested point at its value and duration."""
    env = code.get(quantity) or {}
    if not any(env.get(k) for k in ("low", "high", "trip_low", "trip_high")):
        return ""
    nominal = 1.0 if quantity == "voltage" else code.get("nominal_frequency", 50.0)
    font = PRINT_FONT["envelope-chart"]
    width, height, left, top, right, bottom = 760, 360, 66, 14, 34, int(2.4 * font) + 6
    corners = [p for k in ("low", "high", "trip_low", "trip_high") for p in env.get(k) or []]
    t_max = max([t for t, _ in corners] + [p["duration"] for p in points] + [1.0])
    t_end = 10 ** math.ceil(math.log10(t_max * 2.0))
    t_start = 0.01 if quantity == "voltage" else 0.1
    # Each point at the value this code judged (its verdict's), else the positive sequence.
    judged = [((p.get("verdicts") or {}).get(code["name"]) or {}).get("judged") for p in points]
    judged = [v for v in judged if isinstance(v, (int, float))]
    if quantity == "voltage":
        values = ([v for k in ("low", "high") for _, v in env.get(k) or []] + [p["value"] for p in points] + judged
                  + [0.0, 1.3])
        y_lo, y_hi = 0.0, min(2.0, max(values) + 0.1)
        y_label = "voltage at the connection [pu]"
    else:
        values = [v for k in ("low", "high") for _, v in env.get(k) or []] + [p["value"] for p in points]
        y_lo, y_hi = nice_range(values + [nominal], 0.15)
        y_label = "frequency [Hz]"
    xa = Axis(t_start, t_end, left, width - right, log=True)
    ya = Axis(y_lo, y_hi, height - bottom, top)
    out = ['<svg viewBox="0 0 %d %d" class="chart envelope-chart" id="%s" data-code="%s" data-quantity="%s" '
           'role="img" aria-label="%s %s ride-through envelope">'
           % (width, height, esc(chart_id), esc(code["name"]), quantity, esc(code.get("title", code["name"])), quantity)]
    out.append('<defs><clipPath id="%s-clip"><rect x="%d" y="%d" width="%d" height="%d"/></clipPath></defs>'
               % (esc(chart_id), left, top, width - left - right, height - top - bottom))
    out += frame(width, height, left, top, right, bottom, xa, ya, "duration of the deviation [s]", y_label, xlog=True,
                 font=font)
    out.append('<g clip-path="url(#%s-clip)">' % esc(chart_id))
    # A side without a curve is not covered by the code: shaded apart.
    low = curve_points(env["low"], t_end) if env.get("low") else [(0.0, nominal), (t_end, nominal)]
    high = curve_points(env["high"], t_end) if env.get("high") else [(0.0, nominal), (t_end, nominal)]
    for key, edge in (("low", y_lo), ("high", y_hi)):
        if not env.get(key):
            out.append('<rect x="%s" y="%s" width="%s" height="%s" class="zone-none"><title>not covered by this code</title></rect>'
                       % (c(xa(t_start)), c(min(ya(edge), ya(nominal))), c(xa(t_end) - xa(t_start)),
                          c(abs(ya(edge) - ya(nominal)))))
    zone = [(xa(t), ya(v)) for t, v in low] + [(xa(t), ya(v)) for t, v in reversed(high)]
    out.append('<polygon points="%s" class="zone-stay"><title>must stay connected</title></polygon>'
               % " ".join("%s,%s" % (c(x), c(y)) for x, y in zone))
    for key, edge in (("trip_low", y_lo), ("trip_high", y_hi)):
        if env.get(key):
            trip = curve_points(env[key], t_end)
            poly = [(xa(t), ya(v)) for t, v in trip] + [(xa(t_end), ya(edge)), (xa(0.0), ya(edge))]
            out.append('<polygon points="%s" class="zone-trip"><title>must trip</title></polygon>'
                       % " ".join("%s,%s" % (c(x), c(y)) for x, y in poly))
    for key, cls in (("low", "curve"), ("high", "curve"), ("trip_low", "curve-trip"), ("trip_high", "curve-trip")):
        if env.get(key):
            line = curve_points(env[key], t_end)
            out.append('<polyline points="%s" class="%s"/>'
                       % (" ".join("%s,%s" % (c(xa(t)), c(ya(v))) for t, v in line), cls))
    out.append('</g>')
    for p in points:
        # The code's own verdict on the point, at the value it judged.
        mine = (p.get("verdicts") or {}).get(code["name"])
        value = mine["judged"] if mine and isinstance(mine.get("judged"), (int, float)) else p["value"]
        x, y = xa(max(p["duration"], t_start)), ya(min(max(value, y_lo), y_hi))
        if mine:
            verdict = mine["verdict"]
            label, cls, colour = VERDICTS.get(verdict, (verdict, "error", "#57606a"))
            detail = "%s (%s)" % (label, mine.get("zone", ""))
        else:
            verdict = p["outcome"]
            colour = OUTCOME_COLOURS.get(verdict, "#57606a")
            cls = OUTCOMES.get(verdict, ("", "error"))[1]
            zone_name = (p.get("zones") or {}).get(code["name"], "")
            detail = OUTCOMES.get(verdict, (verdict,))[0] + ((" (%s)" % zone_name) if zone_name else "")
        tip = "%s: %s %s for %s — %s" % (
            p["scenario"], fmt(value), "pu" if quantity == "voltage" else "Hz", fmt_duration(p["duration"]), detail)
        attrs = 'class="point %s" data-scenario="%s" data-verdict="%s"' % (cls, esc(p["scenario"]), esc(verdict))
        if verdict in ("compliant", "PASS", "XPASS"):
            shape = '<circle cx="%s" cy="%s" r="5" fill="%s" stroke="#fff" stroke-width="1.2"/>' % (c(x), c(y), colour)
        elif verdict in ("not assessable", "not applicable"):
            shape = '<circle cx="%s" cy="%s" r="5" fill="none" stroke="%s" stroke-width="2"/>' % (c(x), c(y), colour)
        else:
            d = 5.0
            shape = ('<path d="M%s %sL%s %sM%s %sL%s %s" stroke="%s" stroke-width="3" stroke-linecap="round"/>'
                     % (c(x - d), c(y - d), c(x + d), c(y + d), c(x - d), c(y + d), c(x + d), c(y - d), colour))
        if "number" in p:
            shape += '<text x="%s" y="%s" class="point-number">%d</text>' % (c(x + 7), c(y - 6), p["number"])
        out.append('<a href="#s-%s"><g %s><title>%s</title>%s</g></a>' % (esc(p["scenario"]), attrs, esc(tip), shape))
    out.append('</svg>')
    return "".join(out)


def code_verdict_lines(code, results):
    """The code's verdict over the scenarios: one line, and every finding."""
    verdicts, findings = [], []
    for s in results.get("scenarios") or []:
        mine = (s.get("code_verdicts") or {}).get(code["name"])
        if mine is None:
            if s.get("outcome") == "ERROR":
                verdicts.append("not assessable")
                findings.append("%s: the run did not complete" % s["name"])
            continue
        verdicts.append(mine["verdict"])
        findings += ["%s: %s" % (s["name"], f) for f in mine.get("findings") or []]
    if not verdicts:
        return ""
    overall = next((v for v in ("not compliant", "not assessable", "compliant") if v in verdicts), "not applicable")
    label, cls, _ = VERDICTS.get(overall, (overall, "error", ""))
    counts = ", ".join("%d %s" % (verdicts.count(v), v) for v in VERDICTS if verdicts.count(v))
    out = ['<p class="code-verdict"><span class="badge %s">%s</span> over %d scenario%s: %s. Judged on the %s.</p>'
           % (cls, esc(label), len(verdicts), "" if len(verdicts) == 1 else "s", esc(counts),
              esc(code.get("voltage_measure_name", "positive-sequence voltage")))]
    if findings:
        out.append('<ul class="findings">%s</ul>' % "".join("<li>%s</li>" % esc(f) for f in findings))
    return "".join(out)


def tested_points_table(code, points):
    """Every tested point against this code's zones: what was measured,
    what the code judged, where it lies and the verdict."""
    rows = [p for p in points if code["name"] in (p.get("verdicts") or {})]
    if not rows:
        return ""
    # The test's target and the no-load retained voltage, where the run gives them.
    extra = [(k, h) for k, h in (("target_pu", "target [pu]"), ("no_load_pu", "no-load retained [pu]"))
             if any(k in p for p in rows)]
    head = ["#", "scenario", "event", "duration [s]", "positive sequence [pu or Hz]", "lowest/highest phase-to-ground [pu]",
            "lowest/highest phase-to-phase [pu]"] + [h for _, h in extra] + [
            "judged [pu or Hz]", "zone", "verdict", "why"]
    out = ['<table class="points-table" data-code="%s"><thead><tr>%s</tr></thead><tbody>'
           % (esc(code["name"]), "".join("<th>%s</th>" % esc(h) for h in head))]
    for p in rows:
        v = p["verdicts"][code["name"]]
        label, cls, _ = VERDICTS.get(v["verdict"], (v["verdict"], "error", ""))
        cells = [str(p.get("number", "")), p["scenario"], p.get("label", ""), fmt(p["duration"]), fmt(p["value"]),
                 fmt(p["phase_to_ground"]) if "phase_to_ground" in p else "–",
                 fmt(p["phase_to_phase"]) if "phase_to_phase" in p else "–"]
        cells += [fmt(p[k]) if k in p else "–" for k, _ in extra]
        cells += [fmt(v["judged"]) if isinstance(v.get("judged"), (int, float)) else "–", v.get("zone", "")]
        out.append("<tr>%s<td class=\"%s\">%s</td><td>%s</td></tr>" % (
            "".join("<td>%s</td>" % esc(x) for x in cells), cls, esc(label), esc(v.get("reason", ""))))
    out.append("</tbody></table>")
    return "".join(out)


def envelope_section(results):
    codes = results.get("grid_codes") or []
    points = [dict(p, scenario=s["name"], outcome=s.get("outcome", "ERROR"))
              for s in results.get("scenarios") or [] for p in s.get("points") or []]
    # Each point numbered on the charts, as in the tables below them: on
    # paper there is no pointer to show a point's scenario.
    for number, p in enumerate(points, 1):
        p["number"] = number
    if not codes:
        return ""
    out = ['<section id="envelopes" class="envelopes"><h2>Ride-through envelopes</h2>',
           '<p class="legend-line"><span class="swatch zone-stay-swatch"></span> must stay connected '
           '<span class="swatch zone-may-swatch"></span> may trip '
           '<span class="swatch zone-trip-swatch"></span> must trip '
           '<span class="swatch zone-none-swatch"></span> not covered by the code &nbsp; '
           '<span class="mark pass">●</span> compliant <span class="mark fail">✕</span> not compliant '
           '<span class="mark error">○</span> not assessable. Each point is one tested deviation, at its '
           'duration and the voltage the code judges (its measure is named under each code), marked with '
           'that code\'s verdict; a click leads to its scenario.</p>']
    for k, code in enumerate(codes):
        status = code.get("status", "published")
        out.append('<div class="code" data-code="%s"><h3>%s</h3>' % (esc(code["name"]), esc(code.get("title", code["name"]))))
        out.append('<p class="edition">%s. <em>%s</em></p>' % (esc(code.get("edition", "")), esc(code.get("source", ""))))
        if status != "published":
            out.append('<p class="warning">%s: %s</p>' % (
                "Example values" if status == "example" else "Template",
                "the code leaves these values to national rules; enter the national values before a compliance "
                "statement." if status == "example" else "no values entered."))
        charts = []
        for quantity in ("voltage", "frequency"):
            if quantity == "voltage":
                mine = [p for p in points if p["kind"] == "voltage"]
            else:
                mine = [p for p in points if p["kind"] == "frequency"
                        and abs((p.get("nominal_frequency") or 50.0) - code.get("nominal_frequency", 50.0)) < 0.5]
            chart = envelope_chart(code, quantity, mine, "env-%d-%s" % (k, quantity))
            if chart:
                charts.append('<figure>%s<figcaption>%s–time envelope, %d tested point%s</figcaption></figure>'
                              % (chart, quantity.capitalize(), len(mine), "" if len(mine) == 1 else "s"))
        out.append('<div class="charts">%s</div>' % "".join(charts))
        out.append(code_verdict_lines(code, results))
        out.append(tested_points_table(code, points))
        if code.get("notes"):
            out.append('<ul class="notes">%s</ul>' % "".join("<li>%s</li>" % esc(n) for n in code["notes"]))
        if code.get("criteria"):
            out.append('<p class="criteria-line">Performance criteria of this code (judged with these values in '
                       'the code\'s verdict, beside the scenario\'s own): %s</p>' % ", ".join(
                           "%s = %s" % (esc(k2.replace("_", " ")), esc(fmt_duration(v) if k2.endswith(("_time", "_90"))
                                                                        else "%s pu" % fmt(v)))
                           for k2, v in code["criteria"].items()))
        out.append('</div>')
    out.append('</section>')
    return "".join(out)


# ---------------------------------------------------------------- time series

def thin(points):
    """Drops the inner points of horizontal runs (flat signals are most of a
    run): the drawing is the same, the page much smaller."""
    out = []
    for k, p in enumerate(points):
        if 0 < k < len(points) - 1 and points[k - 1][1] == p[1] == points[k + 1][1]:
            continue
        out.append(p)
    return out


def path_data(segments):
    parts = []
    for seg in segments:
        seg = thin(seg)
        parts.append("M" + " L".join("%s %s" % (c(x), c(y)) for x, y in seg))
    return " ".join(parts)


# The size of a chart's text on paper, in chart units: 9 pt or more on A4
# where the chart is printed full width (series), half width (zooms) or
# full width at 760 units (envelopes). The page's print style uses the same
# sizes; on screen the text is smaller within the same layout.
PRINT_FONT = {"series-chart": 16, "zoom-chart": 20, "envelope-chart": 13}
# Average advance of a character of DejaVu Sans, in ems.
CHAR_EM = 0.62


def series_chart(panel, series, t_from, t_to, events, trip_time, chart_class, height=170, width=900):
    times = series.get("time") or []
    if not times:
        return ""
    font = PRINT_FONT.get(chart_class, 12)
    left, right, bottom = int(4.2 * font) + 8, 14, int(2.4 * font) + 4
    traces = [tr for tr in panel["traces"] if tr["key"] in series]
    if not traces:
        return ""
    # Legend rows above the plot area, never over a trace, laid out for the
    # text at its printed size.
    legend, x, row, step = [], left, 0, int(1.35 * font)
    for k, tr in enumerate(traces):
        span = 30 + int(CHAR_EM * font * len(tr["label"]))
        if x + span > width - right and x > left:
            x, row = left, row + 1
        legend.append((tr, k, x, font + step * row))
        x += span
    top = font + step * row + int(0.9 * font)
    height += step * row + 2 * (font - 11)
    lo_hi = []
    for tr in traces:
        lo_hi += [v for t, v in zip(times, series[tr["key"]]) if v is not None and t_from <= t <= t_to]
    lines = [ln for ln in panel.get("lines") or [] if ln.get("value") is not None]
    if lines and lo_hi and max(lo_hi) > 0.6 * max(ln["value"] for ln in lines):
        lo_hi += [ln["value"] for ln in lines]
    if panel.get("range"):
        y_lo, y_hi = panel["range"]
        if lo_hi:
            y_lo, y_hi = min(y_lo, min(lo_hi)), max(y_hi, max(lo_hi))
    else:
        y_lo, y_hi = nice_range(lo_hi)
    xa = Axis(t_from, t_to, left, width - right)
    ya = Axis(y_lo, y_hi, height - bottom, top)
    clip = "clip-%d" % series_chart.counter
    series_chart.counter += 1
    out = ['<svg viewBox="0 0 %d %d" class="chart %s" role="img" aria-label="%s">'
           % (width, height, chart_class, esc(panel["title"]))]
    out.append('<defs><clipPath id="%s"><rect x="%d" y="%d" width="%d" height="%d"/></clipPath></defs>'
               % (clip, left, top, width - left - right, height - top - bottom))
    ylabel = "%s [%s]" % (panel.get("short", ""), panel["unit"])
    if not panel.get("short") or len(ylabel) > 24:
        ylabel = "[%s]" % panel["unit"]
    out += frame(width, height, left, top, right, bottom, xa, ya, "time [s]", ylabel, font=font)
    out.append('<g clip-path="url(#%s)">' % clip)
    for e in events:
        if e["end"] >= t_from and e["start"] <= t_to:
            x0, x1 = xa(max(e["start"], t_from)), xa(min(e["end"], t_to))
            out.append('<rect x="%s" y="%d" width="%s" height="%d" class="event-span"><title>%s</title></rect>'
                       % (c(x0), top, c(max(x1 - x0, 1.5)), height - top - bottom, esc(e["label"])))
    if trip_time is not None and t_from <= trip_time <= t_to:
        x = xa(trip_time)
        out.append('<line x1="%s" y1="%d" x2="%s" y2="%d" class="trip-line"><title>protection trip at %s s</title></line>'
                   % (c(x), top, c(x), height - bottom, fmt(trip_time, 6)))
    for ln in lines:
        if y_lo <= ln["value"] <= y_hi:
            y = ya(ln["value"])
            out.append('<line x1="%d" y1="%s" x2="%d" y2="%s" class="limit-line"><title>%s: %s %s</title></line>'
                       % (left, c(y), width - right, c(y), esc(ln.get("label", "")), fmt(ln["value"]), esc(panel["unit"])))
            out.append('<text x="%d" y="%s" class="limit-label" text-anchor="end">%s</text>'
                       % (width - right - 4, c(y + 12 if y - top < 14 else y - 3), esc(ln.get("label", ""))))
    for k, tr in enumerate(traces):
        colour = tr.get("colour") or TRACE_COLOURS[k % len(TRACE_COLOURS)]
        segments, pts = [], []
        for t, v in zip(times, series[tr["key"]]):
            if t < t_from - 1e-12 or t > t_to + 1e-12:
                continue
            if v is None:  # a gap: the trace stops and starts again
                if pts:
                    segments.append(pts)
                pts = []
                continue
            x, y = round(xa(t), 1), round(ya(v), 1)
            if panel.get("step") and pts and pts[-1][1] != y:
                pts.append((x, pts[-1][1]))
            pts.append((x, y))
        if pts:
            segments.append(pts)
        if segments:
            dash = ' stroke-dasharray="6 4"' if tr.get("dashed") else ""
            out.append('<path d="%s" fill="none" stroke="%s" stroke-width="1.4"%s/>'
                       % (path_data(segments), colour, dash))
    out.append('</g>')
    for tr, k, x, y in legend:
        colour = tr.get("colour") or TRACE_COLOURS[k % len(TRACE_COLOURS)]
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2.5"%s/>'
                   % (x, y, x + 18, y, colour, ' stroke-dasharray="5 3"' if tr.get("dashed") else ""))
        out.append('<text x="%d" y="%d" class="legend">%s</text>' % (x + 22, y + int(0.35 * font), esc(tr["label"])))
    out.append('</svg>')
    return "".join(out)


series_chart.counter = 0


def scenario_section(s, index):
    outcome = s.get("outcome", "ERROR")
    label, cls, meaning = OUTCOMES.get(outcome, (outcome, "error", ""))
    out = ['<section class="scenario %s" id="s-%s" data-scenario="%s" data-outcome="%s">'
           % (cls, esc(s["name"]), esc(s["name"]), esc(outcome))]
    out.append('<h2><span class="badge %s">%s</span> %s</h2>' % (cls, esc(label), esc(s["name"])))
    if s.get("description"):
        out.append('<p class="description">%s</p>' % esc(s["description"]))
    facts = [("simulated", fmt_duration(s.get("duration"))), ("wall time", fmt_duration(s.get("wall_seconds"))),
             ("scenario file", s.get("origin", ""))]
    if s.get("power_quality"):
        facts.append(("harmonics", s["power_quality"]))
    trip = s.get("trip")
    if trip:
        facts.append(("protection trip", "%s s, fault word %s (%s)" % (
            fmt(trip["time"], 6), trip.get("fault_word", ""), trip.get("fault_names", ""))))
    out.append('<dl class="facts">%s</dl>' % "".join("<dt>%s</dt><dd>%s</dd>" % (esc(k), esc(v)) for k, v in facts))
    if s.get("expected_failure"):
        out.append('<p class="xfail-reason"><strong>Expected failure:</strong> %s</p>' % esc(s["expected_failure"]))
    for e in s.get("errors") or []:
        out.append('<p class="error-text"><strong>Error:</strong> %s</p>' % esc(e))
    if s.get("events"):
        out.append('<table class="events"><thead><tr><th>event</th><th>start [s]</th><th>end [s]</th></tr></thead><tbody>%s'
                   '</tbody></table>' % "".join(
                       "<tr><td>%s</td><td>%s</td><td>%s</td></tr>" % (esc(e["label"]), fmt(e["start"], 6), fmt(e["end"], 6))
                       for e in s["events"]))
    out.append(criteria_table(s))
    series = s.get("series") or {}
    panels = s.get("panels") or []
    events = s.get("events") or []
    trip_time = trip["time"] if trip else None
    if series.get("time"):
        out.append('<h3>Over the run</h3><div class="panels">')
        for panel in panels:
            out.append('<figure><figcaption>%s</figcaption>%s</figure>' % (
                esc(panel["title"] + (" — " + panel["note"] if panel.get("note") else "")),
                series_chart(panel, series, series["time"][0], series["time"][-1], events, trip_time, "series-chart")))
        out.append('</div>')
    for z in s.get("zooms") or []:
        zseries = z.get("series") or {}
        if not zseries.get("time"):
            continue
        out.append('<h3 class="zoom-title">Zoom on %s: %s to %s s</h3><div class="panels zoom">'
                   % (esc(z["label"]), fmt(z["from"], 6), fmt(z["to"], 6)))
        for panel in z.get("panels") or panels:
            chart = series_chart(panel, zseries, z["from"], z["to"], events, trip_time, "zoom-chart", height=210, width=560)
            if chart:
                out.append('<figure><figcaption>%s</figcaption>%s</figure>' % (esc(panel["title"]), chart))
        out.append('</div>')
    out.append('</section>')
    return "".join(out)


def verdict(scenario, passed):
    """A criterion's verdict; one that fails in an expected failure is
    marked as expected, so the reader tells it from a real failure."""
    if passed:
        return "pass", "pass"
    if scenario.get("outcome") == "XFAIL":
        return "not met (expected)", "fail expected"
    return "FAIL", "fail"


def criteria_table(s):
    rows = []
    for cr in s.get("criteria") or []:
        ok = cr.get("passed")
        value = cr.get("value")
        limit = cr.get("limit")
        unit = cr.get("unit", "")
        text, cls = verdict(s, ok)
        rows.append('<tr class="criterion %s" data-criterion="%s"><td>%s</td><td class="verdict">%s</td>'
                    '<td class="num">%s</td><td class="num">%s</td><td>%s</td><td>%s</td></tr>'
                    % (cls, esc(cr["name"]), esc(cr["name"]), text,
                       esc(fmt(value)) if value is not None else "", esc(fmt(limit)) if limit is not None else "",
                       esc(unit), esc(cr.get("detail", ""))))
    if not rows:
        return '<p class="no-criteria">No criteria evaluated.</p>'
    return ('<table class="criteria"><thead><tr><th>criterion</th><th>result</th><th>value</th><th>limit</th>'
            '<th>unit</th><th>detail</th></tr></thead><tbody>%s</tbody></table>' % "".join(rows))


# ---------------------------------------------------------------- summary

def summary_section(results):
    scenarios = results.get("scenarios") or []
    counts = {}
    for s in scenarios:
        counts[s.get("outcome", "ERROR")] = counts.get(s.get("outcome", "ERROR"), 0) + 1
    out = ['<section id="summary"><h2>Summary</h2><p class="counts">%d scenarios: %s</p>' % (
        len(scenarios), ", ".join('<span class="badge %s">%d %s</span>' % (OUTCOMES[o][1], counts[o], esc(OUTCOMES[o][0]))
                                  for o in OUTCOMES if counts.get(o)))]
    out.append('<div class="filters no-print"><label>Filter <input type="search" id="filter-text" '
               'placeholder="scenario or criterion"></label>')
    for o, (label, cls, meaning) in OUTCOMES.items():
        out.append('<label class="badge %s" title="%s"><input type="checkbox" class="filter-outcome" value="%s" checked> %s</label>'
                   % (cls, esc(meaning), o, esc(label)))
    out.append('<label><input type="checkbox" id="filter-failed-criteria" checked> only failed criteria</label></div>')
    out.append('<table class="summary" id="summary-table"><thead><tr><th>scenario</th><th>result</th>'
               '<th>criteria</th><th>criterion / reason</th><th>detail</th></tr></thead>')
    for s in scenarios:
        outcome = s.get("outcome", "ERROR")
        label, cls, _ = OUTCOMES.get(outcome, (outcome, "error", ""))
        crit = s.get("criteria") or []
        failed = sum(1 for cr in crit if not cr.get("passed"))
        reason = s.get("expected_failure") or "; ".join(s.get("errors") or []) or s.get("description", "")
        out.append('<tbody class="scenario-rows" data-scenario="%s" data-outcome="%s">' % (esc(s["name"]), esc(outcome)))
        out.append('<tr class="scenario-row"><td><a href="#s-%s">%s</a></td><td><span class="badge %s">%s</span></td>'
                   '<td class="num">%d of %d met</td><td colspan="2">%s</td></tr>'
                   % (esc(s["name"]), esc(s["name"]), cls, esc(label), len(crit) - failed, len(crit), esc(reason)))
        for cr in crit:
            ok = cr.get("passed")
            text, cls = verdict(s, ok)
            out.append('<tr class="criterion-row %s" data-criterion="%s" data-passed="%s"><td></td><td>%s</td><td></td>'
                       '<td>%s</td><td>%s</td></tr>'
                       % (cls, esc(cr["name"]), "1" if ok else "0", text, esc(cr["name"]), esc(cr.get("detail", ""))))
        out.append('</tbody>')
    out.append('</table></section>')
    return "".join(out)


# ---------------------------------------------------------------- header

def header_section(results):
    lib = results.get("library") or {}
    machine = results.get("machine") or {}
    scen = results.get("scenario_set") or {}
    study = results.get("study") or {}
    rows = [
        ("date", results.get("date", "")),
        ("command", results.get("command", "")),
        ("program", results.get("tool_version", "")),
        ("library", lib.get("path", "")),
        ("library version", lib.get("version", "")),
        ("library SHA-256", lib.get("sha256", "")),
        ("scenario set", "%d scenarios, SHA-256 %s" % (len(scen.get("names") or []), scen.get("sha256", "")))
        if not study.get("file") else ("base scenario", "%s, SHA-256 %s" % (", ".join(scen.get("names") or []),
                                                                             scen.get("sha256", ""))),
        ("grid codes", ", ".join(g.get("title", g["name"]) for g in results.get("grid_codes") or [])),
        ("machine", "%s — %s, %s, %s processors" % (machine.get("hostname", ""), machine.get("system", ""),
                                                   machine.get("cpu", ""), machine.get("processors", ""))),
    ]
    if study.get("file"):
        rows.insert(6, ("study file", "%s, SHA-256 %s" % (study["file"], study.get("sha256", ""))))
        if not results.get("grid_codes"):  # a study's criteria are its scenario's [check] table
            rows = [row for row in rows if row[0] != "grid codes"]
    out = ['<header><h1>%s</h1><dl class="header-facts">' % esc(results.get("title") or "Tarvelo grid-code compliance report")]
    out += ["<dt>%s</dt><dd>%s</dd>" % (esc(k), esc(v)) for k, v in rows]
    out.append("</dl>")
    params = results.get("parameters") or {}
    if params.get("values"):
        names = params.get("names") or [""] * len(params["values"])
        units = params.get("units") or [""] * len(params["values"])
        cells = "".join('<div><span class="pindex">%d</span> %s = <strong>%s</strong> %s</div>'
                        % (k, esc(n), esc(fmt(v, 8)), esc(u if u != "1" else "")) for k, (n, v, u) in enumerate(zip(names, params["values"], units)))
        note = params.get("note", "")
        out.append('<h3>Parameter vector passed to the library%s</h3><div class="params">%s</div>'
                   % ((" — " + esc(note)) if note else "", cells))
    out.append("</header>")
    return "".join(out)


# ---------------------------------------------------------------- studies

def heat_map(h):
    """One heat map: z over a grid of x and y values (a study's sweep). A
    "pass" map runs from red (no case passes) to green (every case); a KPI
    map from blue to red over its range, or the other way round for a
    figure whose lowest value is the worst ("lower_is_worse")."""
    xs, ys, zs = h["x"], h["y"], h["z"]
    width, height, left, top, right, bottom = 760, 320, 80, 20, 110, 44
    flat = [v for row in zs for v in row if v is not None]
    share = h.get("kind") == "pass"
    z_lo, z_hi = (0.0, 1.0) if share else ((min(flat), max(flat)) if flat else (0.0, 1.0))
    cw = (width - left - right) / max(len(xs), 1)
    ch = (height - top - bottom) / max(len(ys), 1)
    out = ['<svg viewBox="0 0 %d %d" class="chart heatmap" role="img" aria-label="%s" data-figure="%s">'
           % (width, height, esc(h["title"]), esc(h.get("figure", "")))]

    def colour(v):
        if v is None:
            return "#d0d7de"
        f = 0.0 if z_hi == z_lo else (v - z_lo) / (z_hi - z_lo)
        if share:
            return "rgb(%d,%d,%d)" % (int(207 - 181 * f), int(34 + 93 * f), int(46 + 9 * f))
        if h.get("lower_is_worse"):
            f = 1.0 - f
        return "rgb(%d,%d,%d)" % (int(255 * f), int(80 + 100 * (1 - abs(f - 0.5) * 2)), int(255 * (1 - f)))
    labelled = len(xs) * len(ys) <= 200 and cw >= 28 and ch >= 14
    for j, y in enumerate(ys):
        for i, x in enumerate(xs):
            v = zs[j][i]
            shown = "%d %%" % round(100 * v) if share and v is not None else fmt(v, 3)
            out.append('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"><title>%s = %s, %s = %s: %s</title></rect>'
                       % (c(left + i * cw), c(height - bottom - (j + 1) * ch), c(cw), c(ch), colour(v),
                          esc(h.get("x_label", "x")), esc(fmt(x)), esc(h.get("y_label", "y")), esc(fmt(y)), esc(shown)))
            if labelled and v is not None:
                out.append('<text x="%s" y="%s" class="cell" text-anchor="middle">%s</text>'
                           % (c(left + (i + 0.5) * cw), c(height - bottom - (j + 0.5) * ch + 4), esc(shown)))
    for i, x in enumerate(xs):
        out.append('<text x="%s" y="%d" class="tick" text-anchor="middle">%s</text>' % (c(left + (i + 0.5) * cw), height - bottom + 14, esc(fmt(x))))
    for j, y in enumerate(ys):
        out.append('<text x="%d" y="%s" class="tick" text-anchor="end">%s</text>' % (left - 5, c(height - bottom - (j + 0.5) * ch + 4), esc(fmt(y))))
    out.append('<text x="%s" y="%d" class="axis-title" text-anchor="middle">%s</text>' % (c((left + width - right) / 2), height - 6, esc(h.get("x_label", ""))))
    out.append('<text x="14" y="%s" class="axis-title" text-anchor="middle" transform="rotate(-90 14 %s)">%s</text>'
               % (c(height / 2), c(height / 2), esc(h.get("y_label", ""))))
    scale = "0 to 100 %" if share else "%s to %s" % (fmt(z_lo), fmt(z_hi))
    # The colour scale's name (a unit on a line of its own) and range, right of the map.
    name, bracket, unit = h.get("z_label", "").partition(" [")
    lines = [name[:15] + "…" if len(name) > 16 else name] + (["[" + unit] if bracket else []) + [scale]
    for k, line in enumerate(lines):
        out.append('<text x="%d" y="%d" class="tick">%s</text>' % (width - right + 6, top + 10 + 14 * k, esc(line)))
    out.append('</svg>')
    return "".join(out)


def render_study(study, scenario_names=()):
    """Hook for `tarvelo sweep ... --report`: {"title", "heatmaps": [{"title",
    "x_label", "y_label", "z_label", "x": [...], "y": [...], "z": [[row per y]]}],
    "worst_cases": [{"scenario", "figure", "value", "unit"}]}, and from the
    study runner its counts, criteria and each worst case's status,
    parameters, failed criteria and command (docs/report.md). A worst case
    links to its scenario's section where the page has one."""
    if not study:
        return ""
    out = ['<section id="study" class="study"><h2>%s</h2>' % esc(study.get("title", "Study"))]
    if study.get("description"):
        out.append('<p class="description">%s</p>' % esc(study["description"]))
    facts = []
    if study.get("base_scenario"):
        facts.append(("base scenario", study["base_scenario"]))
    if study.get("axes"):
        facts.append(("axes", "%s; %s" % (", ".join(a.get("label") or a["key"] for a in study["axes"]),
                                          study.get("sampling", ""))))
    counts = study.get("counts")
    if counts:
        facts.append(("cases", "%d: %d passed every criterion, %d failed, %d errors, %d timed out" % (
            study.get("cases", sum(counts.values())), counts.get("ok", 0), counts.get("failed", 0),
            counts.get("error", 0), counts.get("timeout", 0))))
    if facts:
        out.append('<dl class="facts">%s</dl>' % "".join("<dt>%s</dt><dd>%s</dd>" % (esc(k), esc(v)) for k, v in facts))
    if study.get("criteria"):
        out.append('<table class="study-criteria"><thead><tr><th>criterion</th><th>cases checked</th><th>failed in</th>'
                   '</tr></thead><tbody>%s</tbody></table>' % "".join(
                       '<tr class="%s"><td>%s</td><td class="num">%d</td><td class="num">%d</td></tr>'
                       % ("fail" if cr["failed"] else "pass", esc(cr["name"]), cr["checked"], cr["failed"])
                       for cr in study["criteria"]))
    heat = study.get("heatmaps") or []
    if heat:
        out.append('<div class="charts heatmaps">%s</div>' % "".join(
            '<figure>%s<figcaption>%s</figcaption></figure>' % (heat_map(h), esc(h["title"])) for h in heat))
    worst = study.get("worst_cases") or []
    if worst:
        rows = []
        for w in worst:
            name = esc(w["scenario"])
            if w["scenario"] in scenario_names:
                name = '<a href="#s-%s">%s</a>' % (esc(w["scenario"]), name)
            outcome = w.get("outcome")
            badge = ('<span class="badge %s">%s</span> ' % (OUTCOMES[outcome][1], esc(OUTCOMES[outcome][0]))
                     if outcome in OUTCOMES else "")
            about = []
            if w.get("parameters"):
                about.append(esc(", ".join("%s = %s" % (k, fmt(v, 6)) for k, v in w["parameters"].items())))
            if w.get("message"):
                about.append('<span class="error-text">%s</span>' % esc(w["message"]))
            about += ["failed: %s — %s" % (esc(f["name"]), esc(f.get("detail", ""))) for f in w.get("failed") or []]
            if w.get("command"):
                about.append('run alone: <code class="command">%s</code>' % esc(w["command"]))
            rows.append('<tr class="worst-case" data-case="%s"><td>%s%s</td><td>%s</td><td class="num">%s</td><td>%s</td>'
                        '<td>%s</td></tr>' % (esc(w.get("case_id", w["scenario"])), badge, name, esc(w["figure"]),
                                              esc(fmt(w["value"])), esc(w.get("unit", "")), "<br>".join(about)))
        out.append('<h3>Worst cases</h3><table class="worst"><thead><tr><th>case</th><th>figure</th><th>value</th>'
                   '<th>unit</th><th>what it is</th></tr></thead><tbody>%s</tbody></table>' % "".join(rows))
    out.append('</section>')
    return "".join(out)


# ---------------------------------------------------------------- page

STYLE = """
:root { --pass:#1a7f37; --fail:#cf222e; --xfail:#bf8700; --xpass:#8250df; --error:#57606a; }
* { box-sizing: border-box; }
body { font: 14px/1.45 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color:#1f2328; margin:0 auto; padding:16px 24px; max-width:1180px; }
h1 { font-size:22px; margin:0 0 8px; } h2 { font-size:18px; margin:24px 0 8px; border-bottom:1px solid #d0d7de; padding-bottom:4px; }
h3 { font-size:15px; margin:14px 0 6px; }
dl.header-facts, dl.facts { display:grid; grid-template-columns:max-content 1fr; gap:2px 14px; margin:6px 0; }
dt { color:#57606a; } dd { margin:0; word-break:break-all; }
table { border-collapse:collapse; margin:6px 0; width:100%; }
th, td { border-bottom:1px solid #d8dee4; padding:3px 6px; text-align:left; vertical-align:top; }
th { background:#f6f8fa; font-weight:600; } td.num { text-align:right; font-variant-numeric:tabular-nums; white-space:nowrap; }
.badge { display:inline-block; padding:0 7px; border-radius:10px; color:#fff; font-size:12px; font-weight:600; white-space:nowrap; }
.badge.pass { background:var(--pass); } .badge.fail { background:var(--fail); } .badge.xfail { background:var(--xfail); }
.badge.xpass { background:var(--xpass); } .badge.error { background:var(--error); }
.filters { display:flex; flex-wrap:wrap; gap:10px; align-items:center; margin:6px 0; }
.filters label.badge { cursor:pointer; }
tr.criterion-row td { font-size:12.5px; color:#424a53; } tr.criterion-row.fail td { color:var(--fail); font-weight:600; }
tr.criterion-row.fail.expected td { color:#9a6700; } tr.criterion.fail.expected td.verdict { color:#9a6700; }
tr.criterion.fail td.verdict { color:var(--fail); font-weight:700; } tr.criterion.pass td.verdict { color:var(--pass); }
tbody.scenario-rows tr.scenario-row td { border-top:2px solid #d0d7de; }
.hidden { display:none !important; }
.charts { display:flex; flex-wrap:wrap; gap:12px; } figure { margin:4px 0; } figcaption { font-size:12px; color:#57606a; }
.envelopes .charts figure { flex:1 1 460px; max-width:760px; }
svg.chart { width:100%; height:auto; display:block; background:#fff; }
svg .plotarea { fill:#fff; stroke:#8c959f; stroke-width:1; }
svg .grid { stroke:#eaeef2; stroke-width:1; }
svg .tick { font-size:11px; fill:#424a53; } svg .cell { font-size:10px; fill:#fff; paint-order:stroke; stroke:#1f2328; stroke-width:2px; }
.heatmaps figure { flex:1 1 460px; max-width:760px; } code.command { font-size:11.5px; word-break:break-all; } svg .axis-title { font-size:12px; fill:#1f2328; } svg .legend { font-size:11.5px; fill:#1f2328; } svg .point-number { font-size:11px; fill:#1f2328; paint-order:stroke; stroke:#fff; stroke-width:3px; }
svg .zone-stay { fill:#dafbe1; stroke:none; } svg .zone-none { fill:#eaeef2; stroke:none; } svg .zone-trip { fill:#ffd8d3; stroke:none; }
svg .curve { fill:none; stroke:#116329; stroke-width:2; } svg .curve-trip { fill:none; stroke:#a40e26; stroke-width:1.5; stroke-dasharray:5 3; }
svg .event-span { fill:#fff8c5; } svg .limit-line { stroke:#953800; stroke-width:1.2; stroke-dasharray:2 3; }
svg .limit-label { font-size:10.5px; fill:#953800; } svg .trip-line { stroke:#cf222e; stroke-width:1.5; stroke-dasharray:4 3; }
.swatch { display:inline-block; width:14px; height:10px; border:1px solid #8c959f; vertical-align:middle; }
.zone-stay-swatch { background:#dafbe1; } .zone-may-swatch { background:#fff; } .zone-trip-swatch { background:#ffd8d3; } .zone-none-swatch { background:#eaeef2; }
.mark.pass { color:var(--pass); } .mark.fail { color:var(--fail); } .mark.xfail { color:var(--xfail); } .mark.error { color:#57606a; }
.points-table { border-collapse:collapse; font-size:12px; margin:8px 0; } .points-table th, .points-table td { border:1px solid #d0d7de; padding:2px 6px; text-align:left; }
.points-table td.pass { color:var(--pass); } .points-table td.fail { color:var(--fail); font-weight:600; } .findings { font-size:12px; }
.warning { background:#fff8c5; border:1px solid #d4a72c; padding:4px 8px; }
.xfail-reason { background:#fff8c5; padding:4px 8px; } .error-text { color:var(--fail); }
.edition { color:#424a53; font-size:12.5px; } ul.notes { font-size:12.5px; color:#424a53; }
section.scenario { border-top:3px solid #d0d7de; margin-top:28px; }
section.scenario.fail { border-top-color:var(--fail); } section.scenario.pass { border-top-color:var(--pass); }
section.scenario.xfail { border-top-color:var(--xfail); }
.panels figure { margin:2px 0 8px; } .panels figcaption { font-weight:600; color:#1f2328; }
.panels.zoom { display:grid; grid-template-columns:minmax(0, 1fr) minmax(0, 1fr); gap:4px 16px; }
.panels.zoom figure { min-width:0; }
.params { display:grid; grid-template-columns:repeat(auto-fill, minmax(260px, 1fr)); gap:1px 16px; font-size:12.5px; }
.pindex { color:#57606a; display:inline-block; min-width:1.6em; text-align:right; }
nav.toc { font-size:12.5px; columns:3; margin:8px 0; } nav.toc a { text-decoration:none; }
@page { size: A4; margin: 12mm 10mm; }
@media print {
  body { max-width:none; padding:0; font-size:10.5px; }
  .no-print { display:none !important; }
  section.scenario { break-before:page; border-top:none; }
  #envelopes { break-before:page; }
  .envelopes .charts figure { flex:1 1 100%; max-width:none; break-inside:avoid; }
  figure { break-inside:avoid; }
  h2, h3 { break-after:avoid; }
  /* Charts shrink to the page: their text grows to 9 pt and more on A4, the
     sizes their layout is made for (PRINT_FONT). */
  svg.series-chart .tick, svg.series-chart .legend, svg.series-chart .axis-title, svg.series-chart .limit-label { font-size:16px; }
  svg.zoom-chart .tick, svg.zoom-chart .legend, svg.zoom-chart .axis-title, svg.zoom-chart .limit-label { font-size:20px; }
  svg.envelope-chart .tick, svg.envelope-chart .axis-title, svg.envelope-chart .point-number { font-size:13px; }
  tr { break-inside:avoid; }
  /* On paper: every scenario, and the criteria it failed (each scenario's
     section lists them all). */
  tbody.scenario-rows.hidden { display:table-row-group !important; }
  tr.criterion-row[data-passed="1"] { display:none !important; }
  tr.criterion-row[data-passed="0"] { display:table-row !important; }
  a { color:inherit; text-decoration:none; }
}
"""

SCRIPT = r"""
(function () {
  var text = document.getElementById('filter-text');
  if (!text) return;  // a study's page without scenarios has no summary to filter
  var failedOnly = document.getElementById('filter-failed-criteria');
  var boxes = Array.prototype.slice.call(document.querySelectorAll('.filter-outcome'));
  function apply() {
    var wanted = {};
    boxes.forEach(function (b) { wanted[b.value] = b.checked; });
    var needle = (text.value || '').toLowerCase();
    document.querySelectorAll('tbody.scenario-rows').forEach(function (group) {
      var name = group.getAttribute('data-scenario').toLowerCase();
      var rows = group.querySelectorAll('tr.criterion-row');
      var nameHit = needle === '' || name.indexOf(needle) >= 0;
      var anyRow = false;
      rows.forEach(function (row) {
        var hit = nameHit || row.getAttribute('data-criterion').toLowerCase().indexOf(needle) >= 0;
        if (failedOnly.checked && row.getAttribute('data-passed') === '1') hit = false;
        row.classList.toggle('hidden', !hit);
        anyRow = anyRow || hit;
      });
      var show = wanted[group.getAttribute('data-outcome')] !== false && (nameHit || anyRow);
      group.classList.toggle('hidden', !show);
    });
  }
  text.addEventListener('input', apply);
  failedOnly.addEventListener('change', apply);
  boxes.forEach(function (b) { b.addEventListener('change', apply); });
  apply();
})();
"""

# Runs first: records any request the policy blocked, so that a test (or a
# reader opening the console) sees it.
GUARD = ("window.tarveloBlocked=[];document.addEventListener('securitypolicyviolation',"
         "function(e){window.tarveloBlocked.push(e.blockedURI+' '+e.violatedDirective);});")


def render(results):
    if results.get("format") != FORMAT:
        raise ValueError("not a tarvelo check results file (format %r)" % results.get("format"))
    if results.get("format_version", 0) > FORMAT_VERSION:
        raise ValueError("results format version %s is newer than this generator's %d"
                         % (results.get("format_version"), FORMAT_VERSION))
    series_chart.counter = 0
    scenarios = results.get("scenarios") or []
    toc = "".join('<a href="#s-%s"><span class="badge %s">%s</span> %s</a><br>'
                  % (esc(s["name"]), OUTCOMES.get(s.get("outcome"), ("", "error"))[1],
                     esc(OUTCOMES.get(s.get("outcome"), (s.get("outcome"),))[0]), esc(s["name"])) for s in scenarios)
    # A study's page may hold no scenario: then no summary or list of them.
    body = [header_section(results)]
    if scenarios or not results.get("study"):
        body.append(summary_section(results))
    body += [envelope_section(results), render_study(results.get("study"), {s["name"] for s in scenarios})]
    if scenarios or not results.get("study"):
        body.append('<section id="scenarios"><h2>Scenarios</h2><nav class="toc">%s</nav></section>' % toc)
    body += [scenario_section(s, k) for k, s in enumerate(scenarios)]
    title = results.get("title") or "Tarvelo grid-code compliance report"
    return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">'
            '<meta http-equiv="Content-Security-Policy" content="%s">'
            '<meta name="viewport" content="width=device-width, initial-scale=1">'
            '<meta name="generator" content="tarvelo_report.py, results format %d">'
            '<title>%s — %s</title><script>%s</script><style>%s</style></head><body>%s<script>%s</script></body></html>\n'
            % (CSP, FORMAT_VERSION, esc(title), esc(results.get("date", "")), GUARD, STYLE, "".join(body), SCRIPT))


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def print_pdf(html_path, pdf_path, chromium=None, timeout=120):
    """Prints the page with headless Chromium: A4 (the page's @page rule),
    no header or footer, a fresh profile, nothing fetched from the network."""
    chromium = chromium or find_chromium()
    if chromium is None:
        raise RuntimeError("--pdf needs Chromium (Debian package chromium)")
    with tempfile.TemporaryDirectory(prefix="tarvelo-pdf-") as profile:
        command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-extensions",
                   "--user-data-dir=" + profile, "--no-pdf-header-footer",
                   "--print-to-pdf=" + os.path.abspath(pdf_path), pathlib.Path(os.path.abspath(html_path)).as_uri()]
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                              env=dict(os.environ, HOME=profile))
    if done.returncode != 0 or not os.path.isfile(pdf_path) or os.path.getsize(pdf_path) == 0:
        raise RuntimeError("chromium could not print %s:\n%s" % (html_path, done.stdout.decode("utf-8", "replace")[-2000:]))


def main(argv=None):
    parser = argparse.ArgumentParser(description="Writes the compliance report (HTML, optionally PDF) from results.json.")
    parser.add_argument("results", help="results.json written by `tarvelo check --report`")
    parser.add_argument("-o", "--output", help="report.html (default: beside the results file)")
    parser.add_argument("--pdf", nargs="?", const="", default=None, help="also print to PDF (default: report.pdf beside it)")
    args = parser.parse_args(argv)
    try:
        # A path in the results may hold bytes that are not UTF-8.
        with open(args.results, encoding="utf-8", errors="replace") as f:
            results = json.load(f)
        page = render(results)
    except (OSError, ValueError, KeyError, TypeError) as e:
        print("tarvelo_report: %s: %s" % (args.results, e), file=sys.stderr)
        return 1
    output = args.output or os.path.join(os.path.dirname(os.path.abspath(args.results)), "report.html")
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(tmp, output)
    if args.pdf is not None:
        pdf = args.pdf or os.path.splitext(output)[0] + ".pdf"
        try:
            print_pdf(output, pdf)
        except (RuntimeError, subprocess.TimeoutExpired, OSError) as e:
            print("tarvelo_report: %s" % e, file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
