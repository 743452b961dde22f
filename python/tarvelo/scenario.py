"""Scenarios: load, change from Python, write back as TOML.

Scenario, PlantParameters, GridEvent, CommandPoint, RecordSettings and
CheckCriteria are the simulator's own structures; loading, checking and
to_toml() go through its reader and writer, so that a scenario changed here
meets the same rules and messages as a scenario file run by `tarvelo sim`.
"""
import math

from . import _tarvelo

Scenario = _tarvelo.Scenario
PlantParameters = _tarvelo.PlantParameters
CommandPoint = _tarvelo.CommandPoint
RecordSettings = _tarvelo.RecordSettings
CheckCriteria = _tarvelo.CheckCriteria
ScenarioError = _tarvelo.ScenarioError


def GridEvent(kind="voltage", **fields):
    """A grid event, as an [[event]] of a scenario file: GridEvent("voltage",
    start=9.0, duration=0.15, magnitude=0.5, phases="bc"). Times in s, levels
    in pu (Hz for frequency events), phase_jump in rad, resistance in ohm;
    `from` may be given as from_ (or as "from" through **{...})."""
    event = _tarvelo.GridEvent(kind)
    if kind in ("frequency_step", "frequency_ramp"):
        # Not given: the grid's nominal frequency, as in a scenario file.
        event.from_ = math.nan
        event.to = math.nan
    for key, value in fields.items():
        key = "from_" if key == "from" else key
        if not hasattr(event, key):
            raise TypeError(f"GridEvent has no field '{key}'")
        setattr(event, key, value)
    return event


def command(time, run=None, mode=None, active_power=None, reactive_power=None):
    """A [[command]] point: from `time` (s) on, the given host commands take
    these values (active and reactive power in pu of 1725 kW / kvar)."""
    point = CommandPoint()
    point.time = float(time)
    point.run = run
    point.mode = mode
    point.active_power = active_power
    point.reactive_power = reactive_power
    return point


def _add_event(self, kind="voltage", **fields):
    """Appends GridEvent(kind, **fields) to the scenario's events and returns it."""
    self.events.append(GridEvent(kind, **fields))
    return self.events[len(self.events) - 1]


def _add_command(self, time, **commands):
    """Appends a command point (see tarvelo.command) and returns it."""
    self.commands.append(command(time, **commands))
    return self.commands[len(self.commands) - 1]


def _save(self, path):
    """Writes to_toml() into `path`; `tarvelo sim path` runs the same scenario."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(self.to_toml())


Scenario.add_event = _add_event
Scenario.add_command = _add_command
Scenario.save = _save
