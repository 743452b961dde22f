// Feeds the simulator's readers whatever the bytes say: scenario files,
// --set arguments over a built-in scenario, grid codes, quantities with a
// unit, and replay input files (text and binary). The first byte chooses
// the reader, the rest is its input. The readers must answer every input
// with a result or a message; the sanitizers report any crash, uncaught
// exception, read outside a buffer, undefined arithmetic or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/embedded_files.h"
#include "common/quantity.h"
#include "gridcode/grid_code_reader.h"
#include "input_sequence.h"
#include "scenario/scenario.h"
#include "scenario/scenario_reader.h"

namespace {

enum Reader : uint8_t {
  SCENARIO = 0,
  SET_OVERRIDES = 1,
  GRID_CODE = 2,
  QUANTITY = 3,
  REPLAY_TEXT = 4,
  REPLAY_BINARY = 5,
  READER_COUNT = 6,
};

// Each line one --set argument, applied to the built-in default scenario.
void ReadOverrides(const std::string &text) {
  std::vector<tarvelo::sim::ScenarioOverride> overrides;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    tarvelo::sim::ScenarioOverride o;
    std::string error;
    if (tarvelo::sim::ParseOverride(text.substr(start, end - start), &o, &error))
      overrides.push_back(o);
    start = end + 1;
  }
  std::string base;
  for (const auto &file : tarvelo::sim::BuiltinScenarioFiles()) {
    if (std::string(file.name) == "default") base = file.text;
  }
  tarvelo::sim::Scenario scenario;
  std::string error;
  tarvelo::sim::ReadScenario(base, "default.toml", &scenario, &error, overrides);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  if (size == 0) return 0;
  const auto reader = static_cast<Reader>(bytes[0] % READER_COUNT);
  const std::string text(reinterpret_cast<const char *>(bytes) + 1, size - 1);
  std::string error;
  switch (reader) {
    case SCENARIO: {
      tarvelo::sim::Scenario scenario;
      tarvelo::sim::ReadScenario(text, "fuzz.toml", &scenario, &error);
      break;
    }
    case SET_OVERRIDES: ReadOverrides(text); break;
    case GRID_CODE: {
      tarvelo::sim::GridCode code;
      tarvelo::sim::ReadGridCode(text, "fuzz.toml", &code, &error);
      break;
    }
    case QUANTITY: {
      // The second byte chooses the dimension.
      if (text.empty()) break;
      const auto dimension =
          static_cast<tarvelo::sim::Dimension>(static_cast<uint8_t>(text[0]) % 11);
      double value = 0.0;
      tarvelo::sim::ParseQuantity(text.substr(1), dimension, &value, &error);
      break;
    }
    case REPLAY_TEXT:
    case REPLAY_BINARY: {
      tarvelo::InputSequence sequence;
      tarvelo::ParseInputSequence(text, "fuzz.csv", reader == REPLAY_BINARY, &sequence, &error);
      break;
    }
    default: break;
  }
  return 0;
}
