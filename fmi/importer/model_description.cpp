/*
 * Turns the text of an FMU's modelDescription.xml into a ModelDescription in two passes.
 * ReadXmlElements scans the bytes once into a flat list of start and end tags, each with its
 * unescaped attributes and its nesting depth, and rejects unbalanced or malformed markup; text
 * between tags is skipped unread. ParseModelDescription then walks that list. It takes the
 * version, token and model name from the root, and the model identifier and step size from the
 * root's direct children. It builds one ModelVariable per element directly inside ModelVariables.
 * VariablesOf filters the finished description by causality.
 */
#include "model_description.h"

#include <cstdlib>

namespace tarvelo::fmi {
namespace {

// Characters allowed in element and attribute names; the colon keeps a prefixed name such as
// xmlns:x whole, and any other character ends the name.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}

// Expands the five predefined entities and numeric character references in an attribute value. It
// returns false, with out partly filled, on an '&' with no ';' after it, on an unknown entity
// name, or on a code outside 1..0x7f.
bool Unescape(const std::string &raw, std::string *out) {
  out->clear();
  for (size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] != '&') {
      *out += raw[k];
      continue;
    }
    const size_t end = raw.find(';', k);
    if (end == std::string::npos) return false;
    const std::string entity = raw.substr(k + 1, end - k - 1);
    if (entity == "amp")
      *out += '&';
    else if (entity == "lt")
      *out += '<';
    else if (entity == "gt")
      *out += '>';
    else if (entity == "quot")
      *out += '"';
    else if (entity == "apos")
      *out += '\'';
    else if (!entity.empty() && entity[0] == '#') {
      // "#x" is read as hex after the x and "#" alone as decimal; strtol ignores trailing junk,
      // and an empty number reads as 0, which the next check rejects.
      const long code = entity.size() > 1 && entity[1] == 'x'
                            ? std::strtol(entity.c_str() + 2, nullptr, 16)
                            : std::strtol(entity.c_str() + 1, nullptr, 10);
      if (code <= 0 || code > 0x7f) return false;  // ASCII is all these files need
      *out += static_cast<char>(code);
    } else {
      return false;
    }
    // Moving k onto the ';' means decoded text is never rescanned: "&amp;lt;" yields "&lt;", not
    // "<".
    k = end;
  }
  return true;
}

}  // namespace

// Linear search in document order, returning null when the key is absent. The pointer refers into
// attributes and goes stale once that vector changes.
const std::string *XmlElement::Attribute(const std::string &key) const {
  for (const auto &attribute : attributes)
    if (attribute.first == key) return &attribute.second;
  return nullptr;
}

bool ReadXmlElements(const std::string &xml, std::vector<XmlElement> *elements,
                     std::string *error) {
  elements->clear();
  // Names of start tags not yet closed, innermost last; its size is the depth given to the next
  // start tag.
  std::vector<std::string> open;
  size_t at = 0;
  // at is moved to each tag's '<' before that tag is parsed, so every message reports the offset
  // where the failing tag begins.
  auto fail = [&](const std::string &what) {
    *error = "modelDescription.xml, byte " + std::to_string(at) + ": " + what;
    return false;
  };
  while (true) {
    const size_t lt = xml.find('<', at);
    // Text after the last tag ends the scan, and so does a document with no tags; balance and
    // emptiness are checked after the loop.
    if (lt == std::string::npos) break;
    at = lt;
    // Comments are tested before the general "<!" rule, so they are skipped rather than rejected.
    if (xml.compare(at, 4, "<!--") == 0) {
      const size_t end = xml.find("-->", at + 4);
      if (end == std::string::npos) return fail("unterminated comment");
      at = end + 3;
      continue;
    }
    if (xml.compare(at, 2, "<?") == 0) {
      const size_t end = xml.find("?>", at + 2);
      if (end == std::string::npos) return fail("unterminated declaration");
      at = end + 2;
      continue;
    }
    // With comments ruled out, any other "<!" form, DOCTYPE or CDATA alike, stops the read.
    if (xml.compare(at, 2, "<!") == 0) return fail("document type declarations are not read");
    XmlElement element;
    size_t p = at + 1;
    if (p < xml.size() && xml[p] == '/') {
      element.closing = true;
      ++p;
    }
    while (p < xml.size() && IsNameChar(xml[p])) element.name += xml[p++];
    // Catches "<>", "< a>" and "</>", where no name character follows.
    if (element.name.empty()) return fail("tag without a name");
    bool selfClosing = false;
    // One pass per attribute until '>' or "/>"; whitespace may come before each attribute and
    // before the end of the tag.
    while (true) {
      while (p < xml.size() &&
             (xml[p] == ' ' || xml[p] == '\n' || xml[p] == '\t' || xml[p] == '\r'))
        ++p;
      if (p >= xml.size()) return fail("unterminated tag <" + element.name + ">");
      if (xml[p] == '>') {
        ++p;
        break;
      }
      if (xml.compare(p, 2, "/>") == 0) {
        selfClosing = true;
        p += 2;
        break;
      }
      if (element.closing) return fail("attributes in an end tag");
      std::string key;
      while (p < xml.size() && IsNameChar(xml[p])) key += xml[p++];
      // No whitespace is allowed around '=': key="v" parses, key = "v" fails here.
      if (key.empty() || p + 1 >= xml.size() || xml[p] != '=' ||
          (xml[p + 1] != '"' && xml[p + 1] != '\''))
        return fail("malformed attribute in <" + element.name + ">");
      const char quote = xml[p + 1];
      // The value ends at the next matching quote, so the other quote may appear inside:
      // name='a"b' stores a"b.
      const size_t end = xml.find(quote, p + 2);
      if (end == std::string::npos) return fail("unterminated attribute value");
      std::string value;
      if (!Unescape(xml.substr(p + 2, end - p - 2), &value)) return fail("unknown entity");
      // Checked against the attributes stored so far, so the second occurrence of a key fails.
      if (element.Attribute(key) != nullptr) return fail("attribute " + key + " given twice");
      element.attributes.emplace_back(key, value);
      p = end + 1;
    }
    at = p;
    // An end tag must match the innermost open name, and after the pop its depth equals its start
    // tag's. In <a><b/></a>, a and /a get 0, and b gets 1 but is never pushed.
    if (element.closing) {
      if (open.empty() || open.back() != element.name)
        return fail("end tag </" + element.name + "> does not close the open element");
      open.pop_back();
      element.depth = static_cast<int>(open.size());
    } else {
      element.depth = static_cast<int>(open.size());
      if (!selfClosing) open.push_back(element.name);
    }
    elements->push_back(std::move(element));
  }
  if (!open.empty()) {
    *error = "modelDescription.xml: element <" + open.back() + "> is not closed";
    return false;
  }
  if (elements->empty()) {
    *error = "modelDescription.xml: no elements";
    return false;
  }
  return true;
}

bool ParseModelDescription(const std::string &xml, ModelDescription *description,
                           std::string *error) {
  std::vector<XmlElement> elements;
  if (!ReadXmlElements(xml, &elements, error)) return false;
  *description = ModelDescription{};
  // ReadXmlElements returned at least one element, and the first cannot be an end tag because
  // nothing was open yet, so front is the root's start tag.
  const XmlElement &root = elements.front();
  if (root.name != "fmiModelDescription") {
    *error = "modelDescription.xml: the root element is <" + root.name + ">";
    return false;
  }
  const std::string *version = root.Attribute("fmiVersion");
  // Only exactly "2.0" selects version 2, while any value starting with "3." selects 3: "3.0" and
  // "3.1" pass, "2.0.1" fails.
  if (version != nullptr && *version == "2.0")
    description->fmiMajorVersion = 2;
  else if (version != nullptr && version->rfind("3.", 0) == 0)
    description->fmiMajorVersion = 3;
  else {
    *error = "modelDescription.xml: fmiVersion is neither 2.0 nor 3.x";
    return false;
  }
  // The same role has a different attribute name in each version, so the name is chosen after the
  // version is known.
  const std::string *token =
      root.Attribute(description->fmiMajorVersion == 2 ? "guid" : "instantiationToken");
  const std::string *name = root.Attribute("modelName");
  if (token == nullptr || name == nullptr) {
    *error = "modelDescription.xml: the root element lacks its token or modelName";
    return false;
  }
  description->token = *token;
  description->modelName = *name;
  ModelVariable *scalar = nullptr;  // FMI 2.0: the ScalarVariable whose type element follows
  bool inVariables = false;
  for (const XmlElement &e : elements) {
    if (e.name == "ModelVariables") {
      // Set by the ModelVariables start tag and cleared by its end tag, so only elements between
      // them are read as variables.
      inVariables = !e.closing;
      continue;
    }
    if (e.closing) continue;
    // Depth 1 means a direct child of the root; if several CoSimulation elements carry the
    // attribute, the last one wins.
    if (e.name == "CoSimulation" && e.depth == 1) {
      if (const std::string *id = e.Attribute("modelIdentifier"))
        description->modelIdentifier = *id;
    } else if (e.name == "DefaultExperiment" && e.depth == 1) {
      // strtod gives 0.0 for text with no number, the same as a missing attribute.
      if (const std::string *step = e.Attribute("stepSize"))
        description->defaultStepSize = std::strtod(step->c_str(), nullptr);
    } else if (inVariables && e.depth == 2) {
      ModelVariable v;
      const std::string *vr = e.Attribute("valueReference");
      const std::string *variableName = e.Attribute("name");
      if (vr == nullptr || variableName == nullptr) {
        *error = "modelDescription.xml: a variable lacks name or valueReference";
        return false;
      }
      v.name = *variableName;
      // strtoul reads leading decimal digits; text with none yields 0.
      v.valueReference = static_cast<uint32_t>(std::strtoul(vr->c_str(), nullptr, 10));
      if (const std::string *c = e.Attribute("causality")) v.causality = *c;
      if (const std::string *c = e.Attribute("variability")) v.variability = *c;
      // In 3.x the element's own name is the type and start sits on it; in 2.0 both come from a
      // child element, handled below.
      if (description->fmiMajorVersion == 3) {
        v.type = e.name;
        if (const std::string *s = e.Attribute("start")) v.start = *s;
      }
      description->variables.push_back(v);
      // Taken after push_back, so a reallocation cannot leave it pointing into old storage; each
      // new variable replaces it.
      scalar = description->fmiMajorVersion == 2 ? &description->variables.back() : nullptr;
    } else if (inVariables && e.depth == 3 && scalar != nullptr && scalar->type.empty()) {
      scalar->type = e.name;
      if (const std::string *s = e.Attribute("start")) scalar->start = *s;
    }
  }
  if (description->modelIdentifier.empty()) {
    *error = "modelDescription.xml: no CoSimulation element with a modelIdentifier";
    return false;
  }
  return true;
}

// Returns pointers into description.variables, which stay valid only while description lives and
// its vector is unchanged. Variables with no causality attribute hold "local" and match that
// value. The result is empty when nothing matches.
std::vector<const ModelVariable *> VariablesOf(const ModelDescription &description,
                                               const std::string &causality) {
  std::vector<const ModelVariable *> found;
  for (const ModelVariable &v : description.variables)
    if (v.causality == causality) found.push_back(&v);
  return found;
}

}  // namespace tarvelo::fmi
