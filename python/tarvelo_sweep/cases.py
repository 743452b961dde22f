"""Cases of a study: their scenario changes, stable identifiers, and their
check by the simulator before anything runs."""
import dataclasses
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess

from .study import StudyError, axis_value, expand, toml_value

UNIT_SEPARATOR = "\x1f"


@dataclasses.dataclass
class Case:
    index: int
    case_id: str
    parameters: dict          # axis key -> value
    overrides: list           # [(key, TOML text)]: the study's [set], then the axes

    def set_arguments(self):
        return [f"{k}={v}" for k, v in self.overrides]


@dataclasses.dataclass
class Tools:
    cli: str                  # the tarvelo program, absolute
    library: str              # the controller library, absolute
    library_sha256: str


def find_tools(cli=None, library=None):
    """The tarvelo program and the controller library: arguments, else
    $TARVELO_CLI / $TARVELO_DLL (set by `tarvelo sweep`), else the build tree."""
    cli = cli or os.environ.get("TARVELO_CLI") or shutil.which("tarvelo")
    if not cli:
        # This package in the source tree (python/) or copied into a build's python/ folder.
        here = os.path.dirname(os.path.abspath(__file__))
        for guess in (os.path.join(here, "..", "..", "build", "cli", "tarvelo"),
                      os.path.join(here, "..", "..", "cli", "tarvelo")):
            if os.path.exists(guess):
                cli = guess
                break
    if not cli or not os.access(cli, os.X_OK):
        raise StudyError([f"the tarvelo program was not found ({cli or 'set TARVELO_CLI or pass cli='})"])
    cli = os.path.abspath(cli)
    library = library or os.environ.get("TARVELO_DLL")
    if not library:
        guess = os.path.join(os.path.dirname(cli), "..", "src", "Tarvelo_DLL.so")
        library = guess if os.path.exists(guess) else os.path.join(os.path.dirname(cli), "Tarvelo_DLL.so")
    library = os.path.abspath(library)
    if not os.path.isfile(library):
        raise StudyError([f"the controller library was not found at {library} (set TARVELO_DLL or --library)"])
    return Tools(cli=cli, library=library, library_sha256=file_sha256(library))


def file_sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def base_scenario_text(study, tools):
    """The base scenario's TOML text, file or built-in (tarvelo sim --show)."""
    if os.path.isfile(study.scenario):
        with open(study.scenario, encoding="utf-8") as f:
            return f.read()
    done = subprocess.run([tools.cli, "sim", "--show", study.scenario], capture_output=True, text=True)
    if done.returncode != 0:
        raise StudyError([f"{study.position('study', 'scenario', value=True)}: no built-in scenario "
                          f"'{study.scenario}' (tarvelo sim --list names them)"])
    return done.stdout


def make_cases(study, tools, base_text):
    """Expands the study. A case's identifier is a hash of its resolved
    scenario (the base scenario's text and every change, in order) and of the
    library's build: the same case of the same build always has the same one."""
    cases = []
    fixed = [(k, toml_value(v)) for k, v in study.fixed]
    base_hash = hashlib.sha256(base_text.encode()).hexdigest()
    axes = {a.key: a for a in study.axes}
    for index, parameters in enumerate(expand(study)):
        overrides = fixed + [(k, axis_value(axes.get(k), v)) for k, v in parameters.items()]
        identity = json.dumps({"scenario": base_hash, "set": overrides, "library": tools.library_sha256},
                              separators=(",", ":"))
        case_id = hashlib.sha256(identity.encode()).hexdigest()[:20]
        cases.append(Case(index=index, case_id=case_id, parameters=parameters, overrides=overrides))
    return cases


def _ask_simulator(study, tools, override_sets):
    """The simulator's verdict on each list of KEY=VALUE: ("ok"|"warning"|"error", [messages])."""
    lines = "".join(UNIT_SEPARATOR.join(arguments) + "\n" for arguments in override_sets)
    done = subprocess.run([tools.cli, "sweep", "validate", study.scenario], input=lines, capture_output=True,
                          text=True)
    answers = done.stdout.splitlines()
    if done.returncode != 0 or len(answers) != len(override_sets):
        raise StudyError([f"{study.path}: the simulator could not check the cases: {done.stderr.strip()}"])
    out = []
    for answer in answers:
        verdict, _, text = answer.partition("\t")
        out.append((verdict, text.split(UNIT_SEPARATOR) if text else []))
    return out


def validate_cases(study, tools, cases, static_errors=()):
    """Asks the simulator to read the scenario of the [set] values alone, of
    each axis value alone, then of every case. Returns the warnings; raises
    StudyError with every mistake (static_errors first) placed on the [set]
    key or axis that carries the offending value."""
    fixed = [f"{k}={toml_value(v)}" for k, v in study.fixed]
    probes = [(None, None, fixed)]
    for axis in study.axes:
        # Latin-hypercube axes have no list: their ends and middle stand for them.
        values = axis.values if axis.values is not None else [axis.value_at(u) for u in (0.0, 0.5, 1.0 - 1e-9)]
        for value in dict.fromkeys(axis_value(axis, v) for v in values):
            probes.append((axis, value, fixed + [f"{axis.key}={value}"]))
    errors, warnings = {}, {}
    for (axis, value, _), (verdict, messages) in zip(probes, _ask_simulator(study, tools, [p[2] for p in probes])):
        if verdict == "error":
            for message in messages:
                where, shown = _place(study, message)
                # One message per place and mistake, with the first value that shows it.
                if axis is not None and where != study.position("study", "scenario", value=True):
                    errors.setdefault((where, shown), f"{axis.key} = {value}: {shown}")
                else:
                    errors.setdefault((where, shown), shown)
    errors = [f"{where}: {shown}" for (where, _), shown in errors.items()]
    if static_errors or errors:
        raise StudyError(_in_file_order(list(static_errors) + errors))
    case_errors = {}
    for case, (verdict, messages) in zip(cases, _ask_simulator(study, tools, [c.set_arguments() for c in cases])):
        if verdict == "ok":
            continue
        target = case_errors if verdict == "error" else warnings
        for message in messages:
            if verdict == "warning":  # said once, in front
                message = message.replace(": warning: ", ": ", 1)
            target.setdefault(_place(study, message), case)
    if case_errors:
        raise StudyError([f"{where}: {shown}" + _example(study, case) for (where, shown), case in case_errors.items()])
    return [f"{where}: warning: {shown}" + _example(study, case) for (where, shown), case in warnings.items()]


def _in_file_order(messages):
    def position(message):
        m = re.match(r".*?:(\d+):(\d+): ", message)
        return (int(m.group(1)), int(m.group(2))) if m else (0, 0)
    return sorted(messages, key=position)


def _place(study, message):
    """Position in the study file of what a simulator message is about."""
    if message.startswith("--set "):
        argument, _, rest = message[len("--set "):].partition(": ")
        key = argument.partition("=")[0]
        for axis in study.axes:
            if axis.key == key:
                return study.axis_position(axis, "key"), rest
        return study.set_position(key), rest
    if message.startswith("--set: "):
        rest = message[len("--set: "):]
        for axis in study.axes:
            if f"'{axis.key.rsplit('.', 1)[-1]}'" in rest or axis.key in rest:
                return study.axis_position(axis, "key"), rest
        for key, _ in study.fixed:
            if f"'{key.rsplit('.', 1)[-1]}'" in rest:
                return study.set_position(key), rest
        return study.position("set"), rest
    # A mistake of the base scenario (its own file:line:column) or of a
    # combination: shown at the study's scenario line with the message whole.
    return study.position("study", "scenario", value=True), f"scenario {study.scenario}: {message}"


def _example(study, case):
    if len(study.axes) == 0:
        return ""
    shown = ", ".join(f"{k}={toml_value(v)}" for k, v in case.parameters.items())
    return f" (case {case.index}: {shown})"


def reproduce_command(study, case, folder=None):
    """The shell command that runs one case alone with tarvelo sim."""
    words = ["tarvelo", "sim", study.scenario]
    for argument in case.set_arguments():
        words += ["--set", argument]
    words += ["-o", folder or f"sweep-out/{study.name}/case-{case.case_id}"]
    return shlex.join(words)
