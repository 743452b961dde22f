// Writes everything the FMUs declare about themselves from the signal and
// parameter tables: both versions' modelDescription.xml, the variable page
// documentation/index.html, the variable table of docs/fmi.md, and the
// header that compiles each version's GUID / instantiation token into its
// binary. The token is a hash of the description text and of the
// controller's sources, so the XML and a binary built from the same sources
// always agree, and any change of either gives a new token.
//
//   tarvelo_fmi_model_description OUTPUT_DIR SOURCE...
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "model_variables.h"
#include "tarvelo/parameters.h"
#include "tarvelo/signals.h"

namespace {

using namespace tarvelo;
using namespace tarvelo::fmi;

constexpr char kTokenPlaceholder[] = "@TOKEN@";

std::string Number(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An SI unit of the tables with its exponents of the base units.
struct BaseUnit {
  const char *name;
  int kg, m, s, a;
  double factor;
};

constexpr BaseUnit kBaseUnits[] = {
    {"s", 0, 0, 1, 0, 1.0},  {"V", 1, 2, -3, -1, 1.0}, {"A", 0, 0, 0, 1, 1.0},
    {"W", 1, 2, -3, 0, 1.0}, {"kW", 1, 2, -3, 0, 1e3}, {"kvar", 1, 2, -3, 0, 1e3},
};

const BaseUnit *FindBaseUnit(const std::string &name) {
  for (const BaseUnit &unit : kBaseUnits)
    if (name == unit.name) return &unit;
  return nullptr;
}

// Per-unit and dimensionless values carry no unit: their base differs from
// variable to variable and is named in the description.
bool HasUnit(const char *unit) { return FindBaseUnit(unit) != nullptr; }

// The unit of a scaled input: the element value times scale is the quantity
// in `unit`, so one unit of the element is `scale` units (2000 V = "2kV").
std::string ScaledUnitName(const char *unit, double scale) {
  if (scale == 1.0) return unit;
  if (std::fmod(scale, 1000.0) == 0.0) return Number(scale / 1000.0) + "k" + unit;
  return Number(scale) + "*" + unit;
}

struct UnitDefinition {
  std::string name;
  const BaseUnit *base;
  double scale;
};

std::vector<UnitDefinition> UsedUnits() {
  std::vector<UnitDefinition> units;
  auto add = [&](const char *unit, double scale) {
    if (!HasUnit(unit)) return;
    const std::string name = ScaledUnitName(unit, scale);
    for (const UnitDefinition &u : units)
      if (u.name == name) return;
    units.push_back({name, FindBaseUnit(unit), scale});
  };
  add("s", 1.0);  // time
  for (const SignalInfo &s : kInputSignals) add(s.unit, s.scale);
  for (const SignalInfo &s : kOutputSignals) add(s.unit, s.scale);
  for (const ParameterInfo &p : kParameters) add(p.unit, 1.0);
  return units;
}

std::string UnitXml(const UnitDefinition &unit) {
  std::ostringstream out;
  const BaseUnit &b = *unit.base;
  out << "    <Unit name=\"" << Escape(unit.name) << "\">\n      <BaseUnit";
  if (b.kg != 0) out << " kg=\"" << b.kg << "\"";
  if (b.m != 0) out << " m=\"" << b.m << "\"";
  if (b.s != 0) out << " s=\"" << b.s << "\"";
  if (b.a != 0) out << " A=\"" << b.a << "\"";
  const double factor = b.factor * unit.scale;
  if (factor != 1.0) out << " factor=\"" << Number(factor) << "\"";
  out << "/>\n";
  if (unit.scale != 1.0) {
    out << "      <DisplayUnit name=\"" << b.name << "\" factor=\"" << Number(unit.scale)
        << "\"/>\n";
  }
  out << "    </Unit>\n";
  return out.str();
}

// Unit attributes of a variable: unit, and a display unit for scaled inputs.
std::string UnitAttributes(const char *unit, double scale) {
  if (!HasUnit(unit)) return "";
  std::string text = " unit=\"" + Escape(ScaledUnitName(unit, scale)) + "\"";
  if (scale != 1.0) text += std::string(" displayUnit=\"") + unit + "\"";
  return text;
}

// Inputs, outputs and parameters share some names in the tables (the
// unused elements, the q-axis gain shown as an output): variable names take
// the causality as a prefix so that every one is unique.
std::string InputName(const SignalInfo &s) { return std::string("in_") + s.name; }
std::string OutputName(const SignalInfo &s) { return std::string("out_") + s.name; }

std::string InputDescription(const SignalInfo &s) {
  std::string text = s.description;
  if (s.scale != 1.0) text += ", in units of " + Number(s.scale) + " " + s.unit;
  return text;
}

// What an importer shows about a parameter: its table description, marked
// where the controller overwrites the value once it runs.
std::string ParameterDescription(const ParameterInfo &p) {
  std::string text = p.description;
  if (p.read && !p.actsAfterStartup) text = "start-up only: " + text;
  return text;
}

std::string Range(const ParameterInfo &p) {
  std::string text;
  if (p.minimum != kAnyFiniteMinimum) text += " min=\"" + Number(p.minimum) + "\"";
  if (p.maximum != kAnyFiniteMaximum) text += " max=\"" + Number(p.maximum) + "\"";
  return text;
}

constexpr char kModelDescription[] =
    "Control software of a three-phase grid-connected converter, 690 V line to line, "
    "1725 kW, stepped every 50 us";

std::string CommonHead(const char *version, const char *tokenAttribute) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<fmiModelDescription fmiVersion=\"" << version << "\" modelName=\"Tarvelo\" "
      << tokenAttribute << "=\"" << kTokenPlaceholder << "\"\n"
      << "  description=\"" << kModelDescription << "\"\n"
      << "  version=\"1.0.0\" generationTool=\"Tarvelo model description generator\""
      << " variableNamingConvention=\"flat\"";
  return out.str();
}

std::string UnitsAndCategories() {
  std::ostringstream out;
  out << "  <UnitDefinitions>\n";
  for (const UnitDefinition &unit : UsedUnits()) out << UnitXml(unit);
  out << "  </UnitDefinitions>\n"
      << "  <LogCategories>\n"
      << "    <Category name=\"logStatusError\" description=\"calls refused: wrong state, "
         "argument or value\"/>\n"
      << "    <Category name=\"logStatusWarning\" description=\"calls that succeed with a "
         "remark\"/>\n"
      << "    <Category name=\"logEvents\" description=\"instance life: initialisation, "
         "trace files, state restores\"/>\n"
      << "  </LogCategories>\n"
      << "  <DefaultExperiment startTime=\"0\" stopTime=\"4\" stepSize=\"5e-05\"/>\n";
  return out.str();
}

std::string Fmi2Description() {
  std::ostringstream out;
  out << CommonHead("2.0", "guid") << " numberOfEventIndicators=\"0\">\n"
      << "  <CoSimulation modelIdentifier=\"Tarvelo\" needsExecutionTool=\"false\""
      << " canHandleVariableCommunicationStepSize=\"true\" canInterpolateInputs=\"false\""
      << " maxOutputDerivativeOrder=\"0\" canRunAsynchronuously=\"false\""
      << " canBeInstantiatedOnlyOncePerProcess=\"false\""
      << " canNotUseMemoryManagementFunctions=\"true\" canGetAndSetFMUstate=\"true\""
      << " canSerializeFMUstate=\"true\" providesDirectionalDerivative=\"false\"/>\n"
      << UnitsAndCategories() << "  <ModelVariables>\n";
  out << "    <ScalarVariable name=\"time\" valueReference=\"" << kTimeReference
      << "\" causality=\"independent\" variability=\"continuous\" description=\"simulation "
         "time, start time + steps x 50 us\"><Real unit=\"s\"/></ScalarVariable>\n";
  for (const SignalInfo &s : kInputSignals) {
    out << "    <ScalarVariable name=\"" << InputName(s) << "\" valueReference=\""
        << kFirstInputReference + s.element
        << "\" causality=\"input\" variability=\"discrete\" description=\""
        << Escape(InputDescription(s)) << "\"><Real start=\"0\"" << UnitAttributes(s.unit, s.scale)
        << "/></ScalarVariable>\n";
  }
  for (const SignalInfo &s : kOutputSignals) {
    out << "    <ScalarVariable name=\"" << OutputName(s) << "\" valueReference=\""
        << kFirstOutputReference + s.element
        << "\" causality=\"output\" variability=\"discrete\" initial=\"calculated\" "
           "description=\""
        << Escape(s.description) << "\"><Real" << UnitAttributes(s.unit, 1.0)
        << "/></ScalarVariable>\n";
  }
  for (const ParameterInfo &p : kParameters) {
    out << "    <ScalarVariable name=\"" << p.name << "\" valueReference=\""
        << kFirstParameterReference + p.element
        << "\" causality=\"parameter\" variability=\"fixed\" initial=\"exact\" description=\""
        << Escape(ParameterDescription(p)) << "\"><Real start=\"" << Number(p.defaultValue) << "\""
        << UnitAttributes(p.unit, 1.0) << Range(p) << "/></ScalarVariable>\n";
  }
  out << "    <ScalarVariable name=\"" << kTraceFilesName << "\" valueReference=\""
      << kTraceFilesReference
      << "\" causality=\"parameter\" variability=\"fixed\" initial=\"exact\" description=\""
      << kTraceFilesDescription << "\"><Boolean start=\"false\"/></ScalarVariable>\n"
      << "  </ModelVariables>\n  <ModelStructure>\n    <Outputs>\n";
  // Indices count ModelVariables from 1: time is 1, the inputs follow.
  const int firstOutputIndex = 2 + TARVELO_INPUT_COUNT;
  for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k)
    out << "      <Unknown index=\"" << firstOutputIndex + k << "\" dependencies=\"\"/>\n";
  out << "    </Outputs>\n    <InitialUnknowns>\n";
  for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k)
    out << "      <Unknown index=\"" << firstOutputIndex + k << "\" dependencies=\"\"/>\n";
  out << "    </InitialUnknowns>\n  </ModelStructure>\n</fmiModelDescription>\n";
  return out.str();
}

std::string Fmi3Description() {
  std::ostringstream out;
  out << CommonHead("3.0", "instantiationToken") << ">\n"
      << "  <CoSimulation modelIdentifier=\"Tarvelo_fmi3\" needsExecutionTool=\"false\""
      << " canBeInstantiatedOnlyOncePerProcess=\"false\" canGetAndSetFMUState=\"true\""
      << " canSerializeFMUState=\"true\" providesDirectionalDerivatives=\"false\""
      << " providesAdjointDerivatives=\"false\" providesPerElementDependencies=\"false\""
      << " canHandleVariableCommunicationStepSize=\"true\" fixedInternalStepSize=\"5e-05\""
      << " maxOutputDerivativeOrder=\"0\" recommendedIntermediateInputSmoothness=\"0\""
      << " providesIntermediateUpdate=\"false\" mightReturnEarlyFromDoStep=\"false\""
      << " canReturnEarlyAfterIntermediateUpdate=\"false\" hasEventMode=\"false\""
      << " providesEvaluateDiscreteStates=\"false\"/>\n"
      << UnitsAndCategories() << "  <ModelVariables>\n";
  out << "    <Float64 name=\"time\" valueReference=\"" << kTimeReference
      << "\" causality=\"independent\" variability=\"continuous\" description=\"simulation "
         "time, start time + steps x 50 us\" unit=\"s\"/>\n";
  for (const SignalInfo &s : kInputSignals) {
    out << "    <Float64 name=\"" << InputName(s) << "\" valueReference=\""
        << kFirstInputReference + s.element
        << "\" causality=\"input\" variability=\"discrete\" description=\""
        << Escape(InputDescription(s)) << "\" start=\"0\"" << UnitAttributes(s.unit, s.scale)
        << "/>\n";
  }
  for (const SignalInfo &s : kOutputSignals) {
    out << "    <Float64 name=\"" << OutputName(s) << "\" valueReference=\""
        << kFirstOutputReference + s.element
        << "\" causality=\"output\" variability=\"discrete\" initial=\"calculated\" "
           "description=\""
        << Escape(s.description) << "\"" << UnitAttributes(s.unit, 1.0) << "/>\n";
  }
  for (const ParameterInfo &p : kParameters) {
    out << "    <Float64 name=\"" << p.name << "\" valueReference=\""
        << kFirstParameterReference + p.element
        << "\" causality=\"parameter\" variability=\"fixed\" description=\""
        << Escape(ParameterDescription(p)) << "\" start=\"" << Number(p.defaultValue) << "\""
        << UnitAttributes(p.unit, 1.0) << Range(p) << "/>\n";
  }
  out << "    <Boolean name=\"" << kTraceFilesName << "\" valueReference=\"" << kTraceFilesReference
      << "\" causality=\"parameter\" variability=\"fixed\" description=\"" << kTraceFilesDescription
      << "\" start=\"false\"/>\n"
      << "  </ModelVariables>\n  <ModelStructure>\n";
  for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k)
    out << "    <Output valueReference=\"" << kFirstOutputReference + k
        << "\" dependencies=\"\"/>\n";
  for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k)
    out << "    <InitialUnknown valueReference=\"" << kFirstOutputReference + k
        << "\" dependencies=\"\"/>\n";
  out << "  </ModelStructure>\n</fmiModelDescription>\n";
  return out.str();
}

// One row per variable, for the HTML page and the Markdown table.
struct Row {
  uint32_t reference;
  std::string name, causality, unit, start, range, description;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  auto unitText = [](const char *unit, double scale) {
    if (!HasUnit(unit)) return std::string(std::string(unit) == "pu" ? "pu" : "1");
    return ScaledUnitName(unit, scale);
  };
  rows.push_back({kTimeReference, "time", "independent", "s", "", "",
                  "simulation time, start time + steps x 50 us"});
  for (const SignalInfo &s : kInputSignals)
    rows.push_back({kFirstInputReference + s.element, InputName(s), "input",
                    unitText(s.unit, s.scale), "0", "", InputDescription(s)});
  for (const SignalInfo &s : kOutputSignals)
    rows.push_back({kFirstOutputReference + s.element, OutputName(s), "output",
                    unitText(s.unit, 1.0), "", "", s.description});
  for (const ParameterInfo &p : kParameters) {
    std::string range;
    if (p.minimum != kAnyFiniteMinimum)
      range = Number(p.minimum) + " to " + Number(p.maximum);
    else
      range = "any finite";
    rows.push_back({kFirstParameterReference + p.element, p.name, "parameter",
                    unitText(p.unit, 1.0), Number(p.defaultValue), range, ParameterDescription(p)});
  }
  rows.push_back({kTraceFilesReference, kTraceFilesName, "parameter", "", "false", "",
                  kTraceFilesDescription});
  return rows;
}

std::string MarkdownTable() {
  std::ostringstream out;
  out << "| VR | Name | Causality | Unit | Start | Range | Meaning |\n"
      << "|---:|---|---|---|---|---|---|\n";
  for (const Row &r : Rows()) {
    out << "| " << r.reference << " | `" << r.name << "` | " << r.causality << " | " << r.unit
        << " | " << r.start << " | " << r.range << " | " << r.description << " |\n";
  }
  return out.str();
}

std::string Html() {
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<title>Tarvelo converter controller FMU</title>\n"
      << "<style>body{font-family:sans-serif;max-width:80em;margin:2em auto}"
         "table{border-collapse:collapse}td,th{border:1px solid #999;padding:2px 6px;"
         "text-align:left}</style>\n</head>\n<body>\n"
      << "<h1>Tarvelo converter controller</h1>\n<p>" << kModelDescription << ".</p>\n"
      << "<h2>Stepping</h2>\n<p>Every communication step must be a whole multiple of 50 "
         "&micro;s (within 1/1000 of a step) and start where the previous one ended; the "
         "controller then runs one step per 50 &micro;s with the inputs held. Any other step "
         "is refused with an error and a logged reason. Outputs read after a step come from "
         "the controller steps that used the inputs set before it. The FMU's time is the "
         "start time plus steps &times; 50 &micro;s.</p>\n"
      << "<h2>Parameters</h2>\n<p>The controller reads its parameters once, when "
         "initialisation ends; they are fixed. A parameter that is not a finite number "
         "within its range is refused.</p>\n"
      << "<h2>State</h2>\n<p>The FMU state (get, set, serialise) holds the whole controller "
         "state, including the values the controller library shares across a process; every "
         "instance of the FMU keeps its own copy of those, so instances do not influence each "
         "other. A serialised state loads only into the same build on the same platform.</p>\n"
      << "<h2>Variables</h2>\n<p>Scaled inputs take the value the controller reads: the "
         "physical quantity divided by the scale in the unit column (for example "
         "<code>2kV</code>: volts / 2000).</p>\n<table>\n"
      << "<tr><th>VR</th><th>Name</th><th>Causality</th><th>Unit</th><th>Start</th>"
         "<th>Range</th><th>Meaning</th></tr>\n";
  for (const Row &r : Rows()) {
    out << "<tr><td>" << r.reference << "</td><td><code>" << Escape(r.name) << "</code></td><td>"
        << r.causality << "</td><td>" << Escape(r.unit) << "</td><td>" << r.start << "</td><td>"
        << Escape(r.range) << "</td><td>" << Escape(r.description) << "</td></tr>\n";
  }
  out << "</table>\n</body>\n</html>\n";
  return out.str();
}

// Two 64-bit FNV-1a hashes with different seeds, shown as a GUID.
struct Hash128 {
  uint64_t a = 14695981039346656037ull;
  uint64_t b = 0x6c62272e07bb0142ull;
  void Add(const std::string &bytes) {
    for (unsigned char c : bytes) {
      a = (a ^ c) * 1099511628211ull;
      b = (b ^ c) * 0x100000001b3ull;
      b ^= b >> 29;
    }
  }
  std::string Guid() const {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%04x-%012llx}",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xffff),
                  static_cast<unsigned>(a & 0xffff), static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xffffffffffffull));
    return text;
  }
};

std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "model description generator: cannot read " << path << "\n";
    std::exit(1);
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Written every time the generator runs (only when a source changed), so
// the build sees the outputs newer than their inputs.
void Write(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) {
    std::cerr << "model description generator: cannot write " << path << "\n";
    std::exit(1);
  }
}

std::string WithToken(std::string text, const std::string &token) {
  text.replace(text.find(kTokenPlaceholder), std::string(kTokenPlaceholder).size(), token);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << "usage: tarvelo_fmi_model_description OUTPUT_DIR SOURCE...\n";
    return 2;
  }
  const std::string out = argv[1];
  // The sources in a fixed order, each by its content only, so that every
  // build of the same sources (native or cross, any folder) gets the same
  // token.
  std::vector<std::string> contents;
  for (int k = 2; k < argc; ++k) contents.push_back(ReadBytes(argv[k]));
  std::sort(contents.begin(), contents.end());
  Hash128 sources;
  for (const std::string &c : contents) sources.Add(c);

  const std::string fmi2 = Fmi2Description();
  const std::string fmi3 = Fmi3Description();
  Hash128 h2 = sources;
  h2.Add(fmi2);
  Hash128 h3 = sources;
  h3.Add(fmi3);
  const std::string guid = h2.Guid();
  const std::string token = h3.Guid();

  Write(out + "/fmi2/modelDescription.xml", WithToken(fmi2, guid));
  Write(out + "/fmi3/modelDescription.xml", WithToken(fmi3, token));
  Write(out + "/documentation/index.html", Html());
  Write(out + "/variables.md", MarkdownTable());
  Write(out + "/model_identity.h",
        "// Generated with the model descriptions: the GUID and instantiation token\n"
        "// they declare.\n#pragma once\n"
        "namespace tarvelo::fmi {\ninline constexpr char kFmi2Guid[] = \"" +
            guid + "\";\ninline constexpr char kFmi3InstantiationToken[] = \"" + token +
            "\";\n}  // namespace tarvelo::fmi\n");
  return 0;
}
