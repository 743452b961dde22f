/*
 * Turns a Scenario into TOML text that the scenario reader takes back. WriteScenario emits the
 * top-level keys, then [plant], [controller], each [[command]], each [[event]] through WriteEvent,
 * [initial], [record] and [check], in that order. Put sends every number either to Number, which
 * writes a bare TOML float, or to QuantityText, which writes a quoted "<number> <unit>" string,
 * depending on the unit. Values held as NaN, negative, infinite, empty or zero stand for "not
 * given" and are left out of the text.
 */
#include "scenario/scenario_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tarvelo::sim {
namespace {

struct KindName {
  GridEventKind kind;
  const char *name;
};

// Both GridEventKindName and GridEventKindFromName read this one table, so a kind's name and its
// lookup cannot drift apart.
constexpr KindName kKindNames[] = {
    {GridEventKind::VOLTAGE, "voltage"},
    {GridEventKind::VOLTAGE_RAMP, "voltage_ramp"},
    {GridEventKind::PHASE_TO_PHASE, "phase_to_phase"},
    {GridEventKind::LOSS_OF_VOLTAGE, "loss_of_voltage"},
    {GridEventKind::FREQUENCY_STEP, "frequency_step"},
    {GridEventKind::FREQUENCY_RAMP, "frequency_ramp"},
    {GridEventKind::FAULT, "fault"},
};

// A TOML float: shortest round-trip digits, with ".0" where they would read
// as an integer (which could overflow 64 bits).
std::string Number(double value) {
  // NaN and infinity are written as TOML's own nan, -nan, inf and -inf words, and a negative NaN
  // keeps its sign.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0.0 ? "-inf" : "inf";
  // A double's shortest round-trip form fits well within 40 characters, so to_chars does not run
  // out of room here.
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string out(text, result.ptr);
  // For example, 3.0 comes out of to_chars as "3" and is written "3.0", while 1e+20 already holds
  // an 'e' and stays as it is.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A value with a dimension as "<number> <unit>", shortest round-trip digits
// in the SI unit, so that it reads back exactly.
std::string QuantityText(double value, const char *unit) {
  // For example, 0.02 with "s" is written as "\"0.02 s\"", and no ".0" is added because the text
  // is a string, not a number.
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return Quoted(std::string(text, result.ptr) + " " + unit);
}

// A per-unit value or a plain number stays a TOML number; every other value
// carries its unit, as the reader requires.
void Put(std::string *out, const char *key, double value, const char *unit = nullptr) {
  // A null unit, "1" or "pu" gives a bare number: Put("duration", 9.5, "s") writes duration = "9.5
  // s", while a "pu" value gives magnitude = 0.3  # pu.
  const bool dimensioned = unit != nullptr && std::string(unit) != "1" && std::string(unit) != "pu";
  *out += std::string(key) + " = " + (dimensioned ? QuantityText(value, unit) : Number(value));
  if (unit != nullptr && std::string(unit) == "pu") *out += "  # pu";
  *out += '\n';
}

// Phases a, b and c map to indices 0 to 2, so {true, false, true} gives "ac" and no phases gives
// "".
std::string PhaseLetters(const std::array<bool, 3> &phases) {
  std::string letters;
  for (int k = 0; k < 3; ++k) {
    if (phases[k]) letters += static_cast<char>('a' + k);
  }
  return letters;
}

// A level left as not-a-number was not given: the reader's default applies
// (the grid's nominal frequency for frequency events).
void PutLevel(std::string *out, const char *key, double value, const char *unit) {
  if (!std::isnan(value)) Put(out, key, value, unit);
}

void WriteEvent(std::string *out, const GridEvent &e) {
  *out += "\n[[event]]\nkind = " + Quoted(GridEventKindName(e.kind)) + "\n";
  Put(out, "start", e.start, "s");
  // An event without an end leaves the duration out (the reader takes it as
  // lasting for ever); so does an end value held for ever.
  if (std::isfinite(e.duration)) Put(out, "duration", e.duration, "s");
  // Frequency events take their levels in Hz; every other kind takes them in per unit.
  const bool frequency =
      e.kind == GridEventKind::FREQUENCY_STEP || e.kind == GridEventKind::FREQUENCY_RAMP;
  const char *level = frequency ? "Hz" : "pu";
  switch (e.kind) {
    case GridEventKind::VOLTAGE:
      // A negative retained_at_connection means it was not set; the usual magnitude, phases and
      // jump branch is then written instead.
      if (e.retainedAtConnection >= 0.0) {
        Put(out, "retained_at_connection", e.retainedAtConnection, "pu");
        *out += "phases = " + Quoted(PhaseLetters(e.phases)) + "\n";
        // A level or jump set beside it is written too, for the reader to
        // refuse rather than for the text to drop it unseen.
        if (e.magnitude != 1.0) Put(out, "magnitude", e.magnitude, "pu");
        if (e.phaseJump != 0.0) Put(out, "phase_jump", e.phaseJump, "rad");
        break;
      }
      Put(out, "magnitude", e.magnitude, "pu");
      *out += "phases = " + Quoted(PhaseLetters(e.phases)) + "\n";
      Put(out, "phase_jump", e.phaseJump, "rad");
      break;
    case GridEventKind::VOLTAGE_RAMP:
    case GridEventKind::FREQUENCY_RAMP:
      // An infinite hold is left out, just as an infinite duration is.
      if (std::isfinite(e.hold)) Put(out, "hold", e.hold, "s");
      PutLevel(out, "from", e.from, level);
      PutLevel(out, "to", e.to, level);
      break;
    case GridEventKind::PHASE_TO_PHASE:
      Put(out, "magnitude", e.magnitude, "pu");
      *out += "phases = " + Quoted(PhaseLetters(e.phases)) + "\n";
      break;
    // Loss of voltage writes only kind, start and duration.
    case GridEventKind::LOSS_OF_VOLTAGE: break;
    case GridEventKind::FREQUENCY_STEP: PutLevel(out, "to", e.to, level); break;
    case GridEventKind::FAULT:
      Put(out, "resistance", e.resistance, "ohm");
      *out += "phases = " + Quoted(PhaseLetters(e.phases)) + "\n";
      break;
  }
}

}  // namespace

// An unknown kind falls back to "voltage", so the writer always produces some kind name.
const char *GridEventKindName(GridEventKind kind) {
  for (const auto &k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return "voltage";
}

// The match is exact and case-sensitive; *kind is left unchanged when the name is unknown.
bool GridEventKindFromName(const std::string &name, GridEventKind *kind) {
  for (const auto &k : kKindNames) {
    if (name == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

std::string WriteScenario(const Scenario &s) {
  std::string out;
  out += "name = " + Quoted(s.name) + "\n";
  out += "description = " + Quoted(s.description) + "\n";
  Put(&out, "duration", s.duration, "s");
  // Both ends are written as soon as either one is non-negative.
  if (s.steadyFrom >= 0.0 || s.steadyTo >= 0.0) {
    out += "steady_window = [" + QuantityText(s.steadyFrom, "s") + ", " +
           QuantityText(s.steadyTo, "s") + "]\n";
  }

  out += "\n[plant]\n";
  // Each table row gives the key, a member pointer into the plant and a dimension; UnitSymbol
  // turns the dimension into the unit Put checks.
  for (const auto &p : kPlantParameterTable)
    Put(&out, p.key, s.plant.*(p.member), UnitSymbol(p.dimension));
  for (const auto &c : kPlantChoiceTable)
    out += std::string(c.key) + " = " + Quoted(PlantChoiceWord(s.plant, c.key)) + "\n";

  out += "\n[controller]\nparameters = [";
  // Parameters go five to a line, and each new line is indented 14 spaces to sit under the first
  // value after "parameters = [". An empty list gives "parameters = []".
  for (std::size_t k = 0; k < s.controllerParameters.size(); ++k) {
    out += (k == 0 ? "" : (k % 5 == 0 ? ",\n              " : ", ")) +
           Number(s.controllerParameters[k]);
  }
  out += "]\n";

  for (const auto &c : s.commands) {
    out += "\n[[command]]\n";
    Put(&out, "time", c.time, "s");
    // The run and mode fields carry no unit, so they are written as bare TOML floats.
    if (c.run) Put(&out, "run", *c.run);
    if (c.mode) Put(&out, "mode", *c.mode);
    if (c.activePower) Put(&out, "active_power", *c.activePower, "pu");
    if (c.reactivePower) Put(&out, "reactive_power", *c.reactivePower, "pu");
  }

  for (const auto &e : s.events) WriteEvent(&out, e);

  // [initial] appears only for a scenario that starts running; otherwise the section is omitted.
  if (s.startRunning) out += "\n[initial]\nstate = \"running\"\n";

  out += "\n[record]\n";
  Put(&out, "interval", s.record.interval, "s");
  // An empty signal list leaves the key out entirely rather than writing "[]".
  if (!s.record.signals.empty()) {
    out += "signals = [";
    for (std::size_t k = 0; k < s.record.signals.size(); ++k) {
      out += (k == 0 ? "" : ", ") + Quoted(s.record.signals[k]);
    }
    out += "]\n";
  }
  out += std::string("comtrade = ") + (s.record.comtrade ? "true" : "false") + "\n";

  const CheckCriteria &c = s.check;
  out += "\n[check]\n";
  // Boolean criteria are always written, true or false.
  out += std::string("connected_at_end = ") + (c.connectedAtEnd ? "true" : "false") + "\n";
  out += std::string("no_trip = ") + (c.noTrip ? "true" : "false") + "\n";
  // A negative tolerance or time leaves its criterion out: so does the text.
  auto optional = [&](const char *key, double value, const char *unit) {
    if (value >= 0.0) Put(&out, key, value, unit);
  };
  optional("reactive_current_tolerance", c.reactiveCurrentTolerance, nullptr);
  optional("reactive_power_tolerance", c.reactivePowerTolerance, nullptr);
  optional("recovery_time", c.recoveryTime, "s");
  optional("recovery_band", c.recoveryBand, nullptr);
  optional("steady_power_tolerance", c.steadyPowerTolerance, nullptr);
  optional("steady_reactive_power_tolerance", c.steadyReactivePowerTolerance, nullptr);
  optional("reactive_current_band", c.reactiveCurrentBand, "pu");
  optional("reactive_current_rise_time", c.reactiveCurrentRiseTime, "s");
  optional("reactive_current_settling_time", c.reactiveCurrentSettlingTime, "s");
  optional("reactive_current_settling_band", c.reactiveCurrentSettlingBand, "pu");
  optional("active_power_recovery_90", c.activePowerRecovery90, "s");
  optional("peak_current_limit", c.peakCurrentLimit, "A");
  out += std::string("no_pole_slip = ") + (c.noPoleSlip ? "true" : "false") + "\n";
  // A trip that must come: the word with the interval it must come in.
  if (c.tripFaultWord != 0) {
    out += "trip_fault_word = " + std::to_string(c.tripFaultWord) + "\n";
    Put(&out, "trip_after", c.tripAfter, "s");
    Put(&out, "trip_before", c.tripBefore, "s");
  }
  optional("stay_connected_for", c.stayConnectedFor, "s");
  // Empty strings leave their key out, just as negative numbers do through optional.
  if (!c.expectedFailure.empty()) out += "expected_failure = " + Quoted(c.expectedFailure) + "\n";
  optional("active_power_import_limit", c.activePowerImportLimit, "pu");
  if (!c.plannedRideThrough.empty())
    out += "planned_ride_through = " + Quoted(c.plannedRideThrough) + "\n";
  if (!c.plannedTrip.empty()) out += "planned_trip = " + Quoted(c.plannedTrip) + "\n";
  if (!c.plannedOscillation.empty())
    out += "planned_oscillation = " + Quoted(c.plannedOscillation) + "\n";
  optional("oscillation_damping_ratio", c.oscillationDampingRatio, nullptr);
  return out;
}

}  // namespace tarvelo::sim
