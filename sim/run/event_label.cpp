#include "run/event_label.h"

#include <cstdio>

#include "plant/connection_dip.h"

namespace tarvelo::sim {
namespace {

std::string Letters(const GridEvent &e) {
  std::string letters;
  for (int k = 0; k < 3; ++k) {
    if (e.phases[k]) letters += static_cast<char>('a' + k);
  }
  return letters;
}

// "three-phase", "two-phase b-c", "single-phase a".
std::string PhaseWord(const GridEvent &e) {
  const std::string letters = Letters(e);
  if (letters.size() == 3) return "three-phase";
  if (letters.size() == 2) return std::string("two-phase ") + letters[0] + "-" + letters[1];
  return "single-phase " + letters;
}

std::string Resistance(double ohm) {
  char text[40];
  if (ohm < 1.0) {
    std::snprintf(text, sizeof text, "%.3g mOhm", ohm * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3g Ohm", ohm);
  }
  return text;
}

std::string AtConnection(const GridEvent &e, const PlantParameters &plant) {
  const double t = e.retainedAtConnection;
  const bool line = Letters(e).size() == 2;
  char text[200];
  std::snprintf(text, sizeof text, "%s to %.3g pu%s at the connection (no load), %s",
                t < 1.0 ? "dip" : "swell", t, line ? " line voltage" : "", PhaseWord(e).c_str());
  std::string label = text;
  if (t < 1.0 && line) {
    label += ", fault branch " + Resistance(EventAtSource(e, plant).resistance) + " per phase";
  } else if (t < 1.0) {
    const NetworkElements grid = DeriveNetworkElements(plant);
    label += ", shunt " + Resistance(DividerShunt(grid, plant.gridFrequency, t)) +
             " per phase at the grid's X/R";
  }
  return label;
}

}  // namespace

std::string EventLabel(const GridEvent &e, const PlantParameters &plant) {
  char text[200];
  switch (e.kind) {
    case GridEventKind::VOLTAGE: {
      if (e.retainedAtConnection >= 0.0) return AtConnection(e, plant);
      std::snprintf(text, sizeof text, "%s to %.3g pu on %s at the source",
                    e.magnitude < 1.0 ? "sag" : "swell", e.magnitude, Letters(e).c_str());
      std::string label = text;
      if (e.phaseJump != 0.0) {
        std::snprintf(text, sizeof text, ", phase jump %.3g deg", e.phaseJump * 57.29577951308232);
        label += text;
      }
      return label;
    }
    case GridEventKind::VOLTAGE_RAMP:
      std::snprintf(text, sizeof text, "voltage ramp %.3g to %.3g pu at the source", e.from, e.to);
      return text;
    case GridEventKind::PHASE_TO_PHASE: {
      const std::string letters = Letters(e);
      std::snprintf(text, sizeof text,
                    "phase-to-phase fault %c-%c at the source, %.3g pu line voltage retained",
                    letters.empty() ? '?' : letters.front(), letters.empty() ? '?' : letters.back(),
                    e.magnitude);
      return text;
    }
    case GridEventKind::LOSS_OF_VOLTAGE: return "loss of voltage at the source";
    case GridEventKind::FREQUENCY_STEP:
      std::snprintf(text, sizeof text, "frequency step to %.4g Hz", e.to);
      return text;
    case GridEventKind::FREQUENCY_RAMP:
      std::snprintf(text, sizeof text, "frequency ramp %.4g to %.4g Hz", e.from, e.to);
      return text;
    case GridEventKind::FAULT:
      return PhaseWord(e) + " fault at the connection, " + Resistance(e.resistance) + " per phase";
  }
  return "grid event";
}

}  // namespace tarvelo::sim
