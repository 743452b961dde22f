#include "scan/scan_export.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace tarvelo::sim {
namespace {

constexpr double kDegrees = 57.29577951308232;

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

bool Finish(std::ofstream &out, const std::string &path, std::string *error) {
  out.close();
  if (!out) {
    *error = "cannot write " + path + ": nothing kept there; check the folder's space and rights";
    return false;
  }
  return true;
}

}  // namespace

std::string FormatOperatingPoint(const OperatingPoint &op) {
  char text[640];
  const double lineRms = std::abs(op.voltage) * std::sqrt(1.5);
  const double currentRms = std::abs(op.current) / std::sqrt(2.0);
  std::snprintf(
      text, sizeof text,
      "operating point at %.3f s (grid %.3f Hz)\n"
      "  voltage at the connection   %.2f V line RMS, %.2f deg from the source\n"
      "  current exported            %.1f A RMS\n"
      "  active power exported       %.1f kW\n"
      "  reactive power delivered    %.1f kvar\n"
      "  injection                   %.3f V phase peak in d and in q (%.2f %% of the "
      "phase peak)\n",
      op.time, op.gridFrequency, lineRms, std::arg(op.voltage) * kDegrees, currentRms,
      op.activePower / 1e3, op.reactivePower / 1e3, op.injectionAmplitude,
      std::abs(op.voltage) > 0.0 ? 100.0 * op.injectionAmplitude / std::abs(op.voltage) : 0.0);
  return text;
}

bool WriteScanCsv(const std::string &path, const ScanResult &scan, std::string *error) {
  std::ofstream out(path, std::ios::binary);
  const double f1 = scan.operatingPoint.gridFrequency;
  out << "frequency_Hz,sequence_frequency_Hz,mirror_frequency_Hz";
  for (const char *name : {"Ydd", "Ydq", "Yqd", "Yqq", "Ypp", "Ypn", "Ynp", "Ynn"}) {
    out << ',' << name << "_real_S," << name << "_imag_S," << name << "_magnitude_S," << name
        << "_phase_deg";
  }
  out << ",hermitian_min_eigenvalue_S,assessable,note\n";
  for (const ScanPoint &p : scan.points) {
    out << Number(p.hz) << ',' << Number(p.hz + f1) << ',' << Number(p.hz - f1);
    const Matrix2 sequence = SequenceFromDq(p.dq);
    for (const Matrix2 *m : {&p.dq, &sequence}) {
      for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
          const Complex y = m->m[i][j];
          if (!p.assessable) {
            out << ",,,,";
            continue;
          }
          out << ',' << Number(y.real()) << ',' << Number(y.imag()) << ',' << Number(std::abs(y))
              << ',' << Number(std::arg(y) * kDegrees);
        }
      }
    }
    out << ',' << (p.assessable ? Number(HermitianPartEigenvalues(p.dq)[0]) : std::string()) << ','
        << (p.assessable ? "yes" : "no") << ",\"" << p.note << "\"\n";
  }
  return Finish(out, path, error);
}

bool WriteScanTouchstone(const std::string &path, const ScanResult &scan, bool sequence,
                         std::string *error) {
  std::ofstream out(path, std::ios::binary);
  const OperatingPoint &op = scan.operatingPoint;
  out << "! Tarvelo admittance scan at the point of connection, "
      << (sequence ? "sequence frame: port 1 positive sequence at the listed frequency F, "
                     "port 2 its mirror, negative sequence at F - 2 f1\n"
                   : "dq frame (d on the voltage at the connection): port 1 d, port 2 q\n");
  out << "! frequency: " << (sequence ? "F = frame frequency + f1" : "frame frequency")
      << "; current into the converter over the voltage, S\n";
  std::string lines = FormatOperatingPoint(op);
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    out << "! " << lines.substr(start, end - start) << '\n';
    start = end + 1;
  }
  out << "! frequencies the scan could not assess are left out\n";
  out << "# HZ Y RI R 1\n";
  for (const ScanPoint &p : scan.points) {
    if (!p.assessable) continue;
    const Matrix2 m = sequence ? SequenceFromDq(p.dq) : p.dq;
    out << Number(sequence ? p.hz + op.gridFrequency : p.hz);
    // Touchstone's 2-port order: 11, 21, 12, 22.
    for (const Complex &y : {m.m[0][0], m.m[1][0], m.m[0][1], m.m[1][1]})
      out << ' ' << Number(y.real()) << ' ' << Number(y.imag());
    out << '\n';
  }
  return Finish(out, path, error);
}

bool WriteLoopCsv(const std::string &path, const StabilityFindings &findings, std::string *error) {
  std::ofstream out(path, std::ios::binary);
  out << "frequency_Hz,locus1_real,locus1_imag,locus2_real,locus2_imag,det_real,det_imag\n";
  for (const LoopPoint &p : findings.loop) {
    out << Number(p.hz);
    for (const Complex &l : p.loci) out << ',' << Number(l.real()) << ',' << Number(l.imag());
    out << ',' << Number(p.determinant.real()) << ',' << Number(p.determinant.imag()) << '\n';
  }
  return Finish(out, path, error);
}

}  // namespace tarvelo::sim
