// The parts of an FMU's modelDescription.xml a co-simulation importer needs:
// version, GUID or instantiation token, model identifier and the scalar
// variables. A small reader for the XML these files use: elements,
// attributes, comments and the declaration; no DTDs.
#ifndef TARVELO_FMI_IMPORTER_MODEL_DESCRIPTION_H
#define TARVELO_FMI_IMPORTER_MODEL_DESCRIPTION_H

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo::fmi {

struct ModelVariable {
  std::string name;
  std::string type;  // Real / Float64 / Boolean ...
  uint32_t valueReference = 0;
  std::string causality = "local";
  std::string variability;
  std::string start;  // empty when absent
};

struct ModelDescription {
  int fmiMajorVersion = 0;  // 2 or 3
  std::string token;        // FMI 2.0 guid or FMI 3.0 instantiationToken
  std::string modelName;
  std::string modelIdentifier;  // of the CoSimulation element
  double defaultStepSize = 0.0;
  std::vector<ModelVariable> variables;
};

// One XML element: its name and attributes, in document order.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  int depth = 0;         // 0 for the root
  bool closing = false;  // an end tag
  const std::string *Attribute(const std::string &key) const;
};

// Splits a document into its start and end tags. False with a message on
// malformed input.
bool ReadXmlElements(const std::string &xml, std::vector<XmlElement> *elements, std::string *error);

bool ParseModelDescription(const std::string &xml, ModelDescription *description,
                           std::string *error);

// The variables of one causality, in document order.
std::vector<const ModelVariable *> VariablesOf(const ModelDescription &description,
                                               const std::string &causality);

}  // namespace tarvelo::fmi

#endif  // TARVELO_FMI_IMPORTER_MODEL_DESCRIPTION_H
