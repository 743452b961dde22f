#include "spice_netlist.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr const char *kPhase = "abc";

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Each single-phase unit's winding ends: high winding from `high1` to
// `high2`, low winding from `low1` to `low2`, per vector group (0: ground).
struct Winding {
  const char *high1, *high2, *low1, *low2;
};
using UnitTable = std::array<Winding, 3>;

UnitTable WindingsOf(VectorGroup group) {
  switch (group) {
    case VectorGroup::DYN11:
      return {{{"pa", "pb", "ta", "0"}, {"pb", "pc", "tb", "0"}, {"pc", "pa", "tc", "0"}}};
    case VectorGroup::DYN1:
      return {{{"pa", "pc", "ta", "0"}, {"pb", "pa", "tb", "0"}, {"pc", "pb", "tc", "0"}}};
    case VectorGroup::YND11:
      return {{{"pa", "0", "ta", "tc"}, {"pb", "0", "tb", "ta"}, {"pc", "0", "tc", "tb"}}};
    case VectorGroup::YND1:
      return {{{"pa", "0", "ta", "tb"}, {"pb", "0", "tb", "tc"}, {"pc", "0", "tc", "ta"}}};
    case VectorGroup::YNYN0:
      return {{{"pa", "0", "ta", "0"}, {"pb", "0", "tb", "0"}, {"pc", "0", "tc", "0"}}};
  }
  return {};
}

struct Writer {
  std::ostringstream out;
  const SpiceRun &run;

  double Initial(const std::string &name) const {
    for (const auto &[element, value] : run.initial)
      if (element == name) return value;
    return 0.0;
  }
  void Resistor(const std::string &name, const std::string &a, const std::string &b, double r) {
    out << "R" << name << " " << a << " " << b << " " << Number(r) << "\n";
  }
  // An inductor with its series resistance: the current runs a -> b.
  void Inductor(const std::string &name, const std::string &a, const std::string &b, double l,
                double r) {
    std::string from = a;
    if (r > 0.0) {
      from = "n" + name;
      Resistor(name, a, from, r);
    }
    out << "L" << name << " " << from << " " << b << " " << Number(l)
        << " IC=" << Number(Initial(name)) << "\n";
  }
  void Capacitor(const std::string &name, const std::string &a, const std::string &b, double c,
                 double r) {
    Resistor(name, a, "n" + name, r);
    out << "C" << name << " n" << name << " " << b << " " << Number(c)
        << " IC=" << Number(Initial(name)) << "\n";
  }
};

void WriteTransformer(Writer *w, const GridNetworkData &d, VectorGroup wiring) {
  const TransformerData &t = d.transformer;
  const double omega = kTwoPi * d.gridFrequency;
  const bool deltaLow = wiring == VectorGroup::YND11 || wiring == VectorGroup::YND1;
  const bool deltaHigh = wiring == VectorGroup::DYN11 || wiring == VectorGroup::DYN1;
  const double low = deltaLow ? t.lowVoltage : t.lowVoltage / std::sqrt(3.0);
  const double high = deltaHigh ? t.highVoltage : t.highVoltage / std::sqrt(3.0);
  const double n = high / low;
  const double zBase = low * low * 3.0 / t.ratedPower;
  const double r = t.shortCircuitImpedance * zBase / std::sqrt(1.0 + t.xOverR * t.xOverR);
  const double x = r * t.xOverR;
  const UnitTable units = WindingsOf(wiring);
  for (int k = 0; k < 3; ++k) {
    const std::string p(1, kPhase[k]);
    const Winding &u = units[static_cast<std::size_t>(k)];
    const std::string core = "w" + p;
    const std::string secondary = "x" + p;
    w->Inductor("ltl" + p, u.low1, core, x / 2.0 / omega, r / 2.0);
    w->Resistor("tm" + p, core, u.low2, zBase / t.noLoadLoss);
    w->Inductor("ltm" + p, core, u.low2, zBase / t.magnetisingCurrent / omega, 0.0);
    // Ideal transformer: the secondary follows the core voltage, the
    // primary carries the secondary's current times the ratio.
    w->out << "Et" << p << " s" << p << " " << u.high2 << " " << core << " " << u.low2 << " "
           << Number(n) << "\n";
    w->out << "Vt" << p << " s" << p << " " << secondary << " 0\n";
    w->out << "Ft" << p << " " << core << " " << u.low2 << " Vt" << p << " " << Number(n) << "\n";
    w->Inductor("lth" + p, u.high1, secondary, x / 2.0 * n * n / omega, r / 2.0 * n * n);
  }
}

void WritePwl(Writer *w, const std::string &name, const std::string &plus, const std::string &minus,
              const std::vector<std::pair<double, double>> &points) {
  w->out << "V" << name << " " << plus << " " << minus << " PWL(";
  for (std::size_t i = 0; i < points.size(); ++i)
    w->out << (i % 4 == 0 ? "\n+ " : " ") << Number(points[i].first) << " "
           << Number(points[i].second);
  w->out << ")\n";
}

}  // namespace

std::string SpiceNetlist(const SpiceRun &run) {
  Writer w{{}, run};
  const GridNetworkData &d = run.data;
  const double lowShunt = 1e6 * d.lowVoltage * d.lowVoltage / d.ratedPower;
  const double gridShunt = 1e6 * d.gridVoltage * d.gridVoltage / d.ratedPower;
  const double end = run.step * static_cast<double>(run.bridge.size());
  w.out << "* converter, filter, transformer and grid\n";
  w.Resistor("mid", "mid", "0", lowShunt);
  w.Resistor("star", "star", "0", lowShunt);
  for (int k = 0; k < 3; ++k) {
    const std::string p(1, kPhase[k]);
    const std::size_t K = static_cast<std::size_t>(k);
    // Bridge voltage held over each step: a 1 ns edge at each boundary.
    std::vector<std::pair<double, double>> held;
    for (std::size_t i = 0; i < run.bridge.size(); ++i) {
      const double t0 = run.step * static_cast<double>(i);
      held.emplace_back(i == 0 ? 0.0 : t0 + 1e-9, run.bridge[i][K]);
      held.emplace_back(t0 + run.step, run.bridge[i][K]);
    }
    WritePwl(&w, "c" + p, "u" + p, "mid", held);
    std::vector<std::pair<double, double>> source;
    for (std::size_t i = 0; i < run.source.size(); ++i)
      source.emplace_back(run.substep * static_cast<double>(i), run.source[i][K]);
    std::string neutral = "sn";
    if (d.grounding == NeutralGrounding::SOLID) neutral = "0";
    WritePwl(&w, "s" + p, "e" + p, neutral, source);
    w.Inductor("lf" + p, "u" + p, "f" + p, d.filterInductance, d.filterResistance);
    w.Capacitor("cf" + p, "f" + p, "star", d.filterCapacitance, d.dampingResistance);
    w.Resistor("t" + p, "t" + p, "0", lowShunt);
    if (run.condition.breakerClosed) w.out << "Vbk" << p << " f" << p << " t" << p << " 0\n";
    if (d.hasTransformer) {
      w.Resistor("p" + p, "p" + p, "0", gridShunt);
    } else {
      w.out << "Vtp" << p << " t" << p << " p" << p << " 0\n";
    }
    const double z = d.gridVoltage * d.gridVoltage / (d.shortCircuitRatio * d.ratedPower) *
                     run.condition.impedanceScale;
    const double r = z / std::sqrt(1.0 + d.xOverR * d.xOverR);
    const double l = r * d.xOverR / (kTwoPi * d.gridFrequency);
    const double f = d.faultFraction;
    w.Resistor("g" + p, "g" + p, "0", gridShunt);
    w.Inductor("lgn" + p, "p" + p, "g" + p, f * l, f * r);
    w.Inductor("lgf" + p, "g" + p, "e" + p, (1.0 - f) * l, (1.0 - f) * r);
  }
  if (d.grounding == NeutralGrounding::RESISTANCE)
    w.Resistor("sn", "sn", "0", d.groundingResistance);
  if (d.grounding == NeutralGrounding::ISOLATED) w.Resistor("sn", "sn", "0", gridShunt);
  if (d.hasTransformer) WriteTransformer(&w, d, run.wiring);
  w.Resistor("fs", "fs", "0", gridShunt);
  const NetworkFault &fault = run.condition.fault;
  if (fault.active) {
    const char *at = fault.location == FaultLocation::LV_TERMINALS ? "t"
                     : fault.location == FaultLocation::CONNECTION ? "p"
                                                                   : "g";
    for (int k = 0; k < 3; ++k) {
      if (fault.type == FaultType::THREE_PHASE || fault.phases[static_cast<std::size_t>(k)])
        w.Resistor(std::string("flt") + kPhase[k], at + std::string(1, kPhase[k]), "fs",
                   fault.resistance);
    }
    if (fault.type == FaultType::PHASE_GROUND || fault.type == FaultType::PHASE_PHASE_GROUND)
      w.Resistor("fg", "fs", "0", fault.groundResistance);
  }
  // Second-order backward differences: the trapezoidal rule would ring on
  // the nanosecond modes of the shunt resistors.
  w.out << ".options method=gear maxord=2 reltol=" << Number(run.relativeTolerance)
        << " abstol=1e-10 vntol=1e-8\n";
  w.out << ".control\nset wr_singlescale\nset noaskquit\n";
  w.out << "tran " << Number(run.step) << " " << Number(end) << " 0 " << Number(run.longestStep)
        << " uic\n";
  w.out << "linearize\nwrdata " << run.output;
  for (const char *column : kSpiceColumns) w.out << " " << column;
  w.out << "\nquit\n.endc\n.end\n";
  return w.out.str();
}

}  // namespace tarvelo::sim
