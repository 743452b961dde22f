"""The study's compliance report (`--report DIR`): DIR/results.json in the
format `tarvelo check --report` writes (docs/report.md), with the study's
heat maps and worst cases in its "study" object and no scenario sections,
then DIR/report.html (and report.pdf) by the report generator the tarvelo
program carries, copied into DIR as check does."""
import datetime
import hashlib
import json
import math
import os
import socket
import subprocess
import sys

from . import cases as cases_mod
from . import report as report_mod
from .study import StudyError, toml_value

PYTHON = "/usr/bin/python3"
STATUS_OUTCOME = {"ok": "PASS", "failed": "FAIL", "error": "ERROR", "timeout": "ERROR"}


def _finite(value):
    """A number JSON can hold: NaN and infinities (never recovered) become null."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def machine():
    """This machine, as `tarvelo check --report` describes it."""
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    u = os.uname()
    return {"hostname": socket.gethostname(), "system": f"{u.sysname} {u.release} {u.machine}", "cpu": cpu,
            "processors": os.cpu_count()}


def _facts(tools, scenario, fixed, generator):
    """Program version and parameter vector, from the program; writes the generator."""
    command = [tools.cli, "sweep", "report-facts", scenario, "--generator", generator]
    for key, value in fixed:
        command += ["--set", f"{key}={value}"]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise StudyError([f"the report's facts: {done.stderr.strip()}"])
    return json.loads(done.stdout)


def study_results(db_path, tools, study, case_ids=None, command="", generator=None):
    """The results file's contents for a study (as load_study read it) and
    its database; case_ids: the cases of this library build."""
    info, rows, units, criteria_names = report_mod.load_tables(db_path, set(case_ids) if case_ids is not None else None)
    db = report_mod._connect(db_path)
    study_text, base_text = db.execute("SELECT study_text, scenario_text FROM study").fetchone()
    db.close()
    fixed = [(k, toml_value(v)) for k, v in study.fixed]
    facts = _facts(tools, info["scenario"], fixed, generator or os.devnull)
    axes = info["axes"]
    keys = [a["key"] for a in axes]
    titles = {a["key"]: a["label"] for a in axes}
    kpis, n_bins, worst_by, worst_count, pairs = report_mod.report_settings(db_path, study, keys)
    parameters = dict(facts["parameters"], note="")
    varied = [k for k in keys if k.startswith("controller.")]
    if varied:
        parameters["note"] = "of the base scenario with the study's [set]; the study varies " + ", ".join(varied)

    heatmaps = []
    measured = [r for r in rows if r["status"] in ("ok", "failed")]
    if rows and len(keys) >= 2:
        for x_key, y_key in pairs:
            whats = ["pass"] + [k for k in kpis if any(report_mod._has_value(r["kpis"].get(k)) for r in measured)]
            for what in whats:
                x, y, z = report_mod.heat_grid(rows if what == "pass" else measured, x_key, y_key, what, n_bins)
                if what == "pass":
                    title, z_label = "pass/fail: share of cases passing every criterion", "share passing"
                else:
                    title, z_label = report_mod.kpi_title(what), f"{what} [{units.get(what, '')}]"
                heatmap = {"title": title, "kind": "pass" if what == "pass" else "kpi", "figure": what,
                           "x_key": x_key, "y_key": y_key, "x_label": titles.get(x_key, x_key),
                           "y_label": titles.get(y_key, y_key), "z_label": z_label,
                           "lower_is_worse": what in report_mod.LOWER_IS_WORSE,
                           "x": x, "y": y, "z": [[_finite(v) for v in row] for row in z]}
                # Cells whose worst case never came back, and what an empty cell means.
                if any(v is not None and math.isinf(v) for row in z for v in row):
                    heatmap["never"] = [[v is not None and math.isinf(v) for v in row] for row in z]
                    heatmap["never_label"] = report_mod.never_label(what)
                if any(v is None for row in z for v in row):
                    heatmap["empty_note"] = (report_mod.EMPTY_NOTE if what == "pass"
                                             else report_mod.EMPTY_NOTES.get(what, report_mod.EMPTY_NOTE))
                heatmaps.append(heatmap)
    worst = []
    for r in report_mod.worst_cases(rows, worst_by, worst_count):
        case = cases_mod.Case(index=r["case_index"], case_id=r["case_id"], parameters=r["parameters"],
                              overrides=[tuple(o) for o in r["overrides"]])
        failed = [{"name": n, "detail": r["details"][n]} for n, (passed, _, _) in r["criteria"].items() if not passed]
        worst.append({"scenario": f"case {r['case_index']}", "case_id": r["case_id"], "case_index": r["case_index"],
                      "status": r["status"], "outcome": r["outcome"] or STATUS_OUTCOME[r["status"]],
                      "parameters": {k: _finite(v) for k, v in r["parameters"].items()}, "failed": failed,
                      "message": r["message"] or "", "figure": worst_by, "value": _finite(r["kpis"].get(worst_by)),
                      "unit": units.get(worst_by, ""),
                      "command": cases_mod.reproduce_command(report_mod._StudyRef(info), case)})
    counts = {s: sum(r["status"] == s for r in rows) for s in ("ok", "failed", "error", "timeout")}
    study_file = info["study_file"]
    return {
        "format": "tarvelo-check-results", "format_version": 1,
        "title": f"Tarvelo study report: {info['name']}",
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "command": command, "tool_version": facts["tool_version"],
        "library": {"path": tools.library, "version": facts["library_version"], "sha256": tools.library_sha256},
        "machine": machine(), "parameters": parameters,
        "scenario_set": {"names": [info["scenario"]], "sha256": hashlib.sha256(base_text.encode()).hexdigest()},
        "grid_codes": [], "scenarios": [],
        "study": {
            "title": f"Study {info['name']}", "name": info["name"], "description": info["description"] or "",
            "file": study_file, "sha256": hashlib.sha256(study_text.encode()).hexdigest(),
            "base_scenario": info["scenario"], "sampling": info["sampling"],
            "axes": [{"key": a["key"], "label": a["label"], "kind": a["kind"]} for a in axes],
            "cases": len(rows), "counts": counts, "criteria": [
                {"name": n, "checked": sum(n in r["criteria"] for r in rows),
                 "failed": sum(n in r["criteria"] and not r["criteria"][n][0] for r in rows)} for n in criteria_names],
            "worst_by": worst_by, "heatmaps": heatmaps, "worst_cases": worst,
        },
    }


def write_html_report(db_path, folder, tools, study, case_ids=None, pdf=False, command=""):
    """DIR/results.json, DIR/tarvelo_report.py and DIR/report.html (and
    report.pdf); returns the page's path. Raises StudyError when the
    generator fails (its message on standard error)."""
    os.makedirs(folder, exist_ok=True)
    generator = os.path.join(folder, "tarvelo_report.py")
    results = study_results(db_path, tools, study, case_ids, command, generator)
    path = os.path.join(folder, "results.json")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1, allow_nan=False)
        f.write("\n")
    os.replace(path + ".tmp", path)
    page = os.path.join(folder, "report.html")
    arguments = [PYTHON, generator, path, "-o", page]
    if pdf:
        arguments.append("--pdf=" + os.path.join(folder, "report.pdf"))
    done = subprocess.run(arguments)
    if done.returncode != 0:
        raise StudyError([f"the report generator failed for {path} (its message is above)"])
    return page


def command_line(argv=None):
    """How this sweep was asked for, for the report's header."""
    import shlex
    return shlex.join(["tarvelo", "sweep"] + list(sys.argv[1:] if argv is None else argv))
