// Our importer's own checks: an archive whose entries would land outside
// the unpack folder, or that holds links, is refused before anything is
// unpacked; malformed model descriptions are refused with the place.
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "fmu_test_support.h"

extern char **environ;

namespace tarvelo::fmi::testing {
namespace {

namespace fs = std::filesystem;

// Packs `entries` (relative to `folder`) into a zip with cmake.
bool Pack(const fs::path &folder, const std::string &zip, const std::vector<std::string> &entries) {
  std::vector<std::string> arguments = {TARVELO_CMAKE_COMMAND,
                                        "-E",
                                        "chdir",
                                        folder.string(),
                                        TARVELO_CMAKE_COMMAND,
                                        "-E",
                                        "tar",
                                        "cf",
                                        zip,
                                        "--format=zip"};
  arguments.insert(arguments.end(), entries.begin(), entries.end());
  std::vector<char *> argv;
  for (std::string &a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FmuImporter, RefusesArchivesReachingOutsideTheirFolder) {
  ScopedFolder folder;
  fs::create_directories("inner");
  std::ofstream("outside.txt") << "x";
  std::ofstream("inner/modelDescription.xml") << "<fmiModelDescription/>";
  const std::string zip = (folder.Path() / "escape.fmu").string();
  ASSERT_TRUE(Pack(folder.Path() / "inner", zip, {"modelDescription.xml", "../outside.txt"}));
  std::string error;
  EXPECT_FALSE(ExtractFmu(zip, (folder.Path() / "unpacked").string(), &error));
  EXPECT_NE(error.find("outside its folder"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(folder.Path() / "unpacked" / "modelDescription.xml"));
}

TEST(FmuImporter, RefusesArchivesWithLinks) {
  ScopedFolder folder;
  fs::create_directories("inner");
  std::ofstream("inner/modelDescription.xml") << "<fmiModelDescription/>";
  fs::create_directory_symlink("/tmp", "inner/binaries");
  const std::string zip = (folder.Path() / "link.fmu").string();
  ASSERT_TRUE(Pack(folder.Path() / "inner", zip, {"modelDescription.xml", "binaries"}));
  std::string error;
  EXPECT_FALSE(ExtractFmu(zip, (folder.Path() / "unpacked").string(), &error));
  EXPECT_NE(error.find("neither file nor folder"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(folder.Path() / "unpacked" / "modelDescription.xml"));
}

TEST(FmuImporter, ReadsAttributesAndRefusesMalformedDescriptions) {
  ModelDescription description;
  std::string error;
  ASSERT_TRUE(ParseModelDescription(
      "<?xml version=\"1.0\"?><!-- c --><fmiModelDescription fmiVersion=\"2.0\" "
      "modelName=\"a&amp;b\" "
      "guid=\"{g}\"><CoSimulation modelIdentifier=\"M\"/><ModelVariables><ScalarVariable "
      "name=\"x\" valueReference=\"7\" causality=\"input\"><Real start=\"1.5\"/></ScalarVariable>"
      "</ModelVariables></fmiModelDescription>",
      &description, &error))
      << error;
  EXPECT_EQ(description.modelName, "a&b");
  EXPECT_EQ(description.modelIdentifier, "M");
  ASSERT_EQ(description.variables.size(), 1u);
  EXPECT_EQ(description.variables[0].valueReference, 7u);
  EXPECT_EQ(description.variables[0].type, "Real");
  EXPECT_EQ(description.variables[0].start, "1.5");
  const char *malformed[] = {
      "<fmiModelDescription fmiVersion=\"2.0\">",                              // not closed
      "<fmiModelDescription a=\"1\" a=\"2\"/>",                                // attribute twice
      "<fmiModelDescription fmiVersion=\"2.0\"></other>",                      // wrong end tag
      "<fmiModelDescription fmiVersion=\"1.0\" modelName=\"m\" guid=\"g\"/>",  // version
      "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"m\" guid=\"g\"/>",  // no CoSimulation
      "<!DOCTYPE x><fmiModelDescription/>",
      "",
  };
  for (const char *xml : malformed) {
    error.clear();
    EXPECT_FALSE(ParseModelDescription(xml, &description, &error)) << xml;
    EXPECT_FALSE(error.empty()) << xml;
  }
}

}  // namespace
}  // namespace tarvelo::fmi::testing
