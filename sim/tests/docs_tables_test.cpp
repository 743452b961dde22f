// The simulator note carries the parameter and signal tables as the program
// prints them; a parameter or signal added without the note fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "run/reference_tables.h"

namespace tarvelo::sim {
namespace {

TEST(DocsTables, SimulatorNoteCarriesTheCurrentTables) {
  std::ifstream in(TARVELO_SIM_DOCS_FILE);
  ASSERT_TRUE(in) << TARVELO_SIM_DOCS_FILE;
  std::stringstream text;
  text << in.rdbuf();
  const std::string note = text.str();
  EXPECT_NE(note.find(PlantParameterTable()), std::string::npos)
      << "docs/simulator.md: replace the parameter table by `tarvelo sim --list-parameters`";
  EXPECT_NE(note.find(RecordSignalTable()), std::string::npos)
      << "docs/simulator.md: replace the signal table by `tarvelo sim --list-signals`";
}

}  // namespace
}  // namespace tarvelo::sim
