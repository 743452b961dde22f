// Model_Outputs neither allocates nor opens a file, traced or not, and
// whatever the state arrays it is handed: Initialize runs inside a counting
// window too, which proves the counters see the library's calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cigre_session.h"
#include "host/step_resources_counters.h"
#include "shared_library.h"
#include "support/loaded_library.h"
#include "support/reference_run.h"
#include "support/working_directory.h"

namespace tarvelo::cigre::testing {
namespace {

using tarvelo::testing::AsDoubles;
using tarvelo::testing::ReadXz;
using tarvelo::testing::ResourceCounts;
using tarvelo::testing::ScopedWorkingDirectory;
using tarvelo::testing::StartCounting;
using tarvelo::testing::StopCounting;

constexpr size_t kRecord = 23;

TEST(CigreStepResources, OutputsNeitherAllocatesNorOpensAFile) {
  ScopedWorkingDirectory folder;
  const std::vector<double> records =
      AsDoubles(ReadXz(std::string(TARVELO_GOLDEN_DIR) + "/golden_startup.bin.xz"));
  ASSERT_EQ(records.size(), 90000u * kRecord);
  CigreLibrary library;
  ASSERT_TRUE(library.Ok()) << library.Error();
  const auto *shared = static_cast<const SharedLibrary *>(library.Model().library);
  ASSERT_EQ(tarvelo::testing::WatchLibraryImports(shared->handle), "");
  CigreInstance instance(library);
  CigreInstance restored(library);

  StartCounting();
  ASSERT_EQ(instance.Start(records[0], &records[1]), 0);
  const ResourceCounts initialize = StopCounting();
  EXPECT_GT(initialize.allocations, 0u);
  EXPECT_EQ(initialize.fileOpens, 2u);  // the two trace files

  // The traced first second, the untraced rest, and a second instance
  // continuing from a copy of the first one's arrays.
  StartCounting();
  for (size_t k = 0; k < 30000; ++k) {
    ASSERT_EQ(instance.Step(records[k * kRecord], &records[k * kRecord + 1]), 0);
  }
  const ResourceCounts steps = StopCounting();
  restored.ints = instance.ints;
  restored.doubles = instance.doubles;
  restored.Attach();
  ASSERT_EQ(restored.FirstCall(records[30000 * kRecord]), 1) << restored.Error();
  StartCounting();
  for (size_t k = 30000; k < 40000; ++k) {
    ASSERT_EQ(restored.Step(records[k * kRecord], &records[k * kRecord + 1]), 0);
  }
  const ResourceCounts restoredSteps = StopCounting();
  EXPECT_EQ(steps.allocations, 0u);
  EXPECT_EQ(steps.fileOpens, 0u);
  EXPECT_EQ(restoredSteps.allocations, 0u);
  EXPECT_EQ(restoredSteps.fileOpens, 0u);
  instance.Terminate();
  restored.Terminate();
}

}  // namespace
}  // namespace tarvelo::cigre::testing
