// The simulator note carries the parameter and signal tables as the program
// prints them, the controller note the tables of the public headers; a
// parameter, signal, protection stage or fault bit changed without the note
// fails here.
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

TEST(DocsTables, ControllerNoteCarriesTheParameterProtectionAndFaultBitTables) {
  std::ifstream in(TARVELO_CONTROLLER_DOCS_FILE);
  ASSERT_TRUE(in) << TARVELO_CONTROLLER_DOCS_FILE;
  std::stringstream text;
  text << in.rdbuf();
  const std::string note = text.str();
  EXPECT_NE(note.find(ControllerParameterTable()), std::string::npos)
      << "docs/controller.md: the parameter table is now\n"
      << ControllerParameterTable();
  EXPECT_NE(note.find(ProtectionStageTable()), std::string::npos)
      << "docs/controller.md: the protection table is now\n"
      << ProtectionStageTable();
  EXPECT_NE(note.find(FaultBitTable()), std::string::npos)
      << "docs/controller.md: the fault bit table is now\n"
      << FaultBitTable();
}

}  // namespace
}  // namespace tarvelo::sim
