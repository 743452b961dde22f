// Storage words 0 and 1 are written back only when Init saved them.
#include <gtest/gtest.h>

#include "frame/controller.h"
#include "tarvelo/parameters.h"

namespace tarvelo {
namespace {

// One row of the table: the flag handed to CreateController, the flag handed to each
// StepController call, and whether words 0 and 1 must end up holding their values from creation
// time.
struct RestoreCase {
  int32_t initFlag;
  int32_t stepFlag;
  bool restored;
};

class StorageRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(StorageRestore, HostWordsAreOverwrittenOnlyWithSavedValues) {
  const RestoreCase c = GetParam();
  uint32_t storage[25] = {};
  // Words 0 and 1 get distinct known values before creation, so the final check can tell a
  // written-back word from one the host wrote later.
  storage[0] = 0x11111111;
  storage[1] = 0x22222222;
  ConverterController *controller = nullptr;
  CreateController(&controller, kDefaultParameterVector.data(), c.initFlag, storage);
  ASSERT_NE(controller, nullptr);
  storage[0] = 0xAAAAAAAA;  // the host changes its words after Init
  storage[1] = 0xBBBBBBBB;
  double inputs[22] = {};
  double outputs[22];
  StepController(*controller, inputs, outputs, c.stepFlag, storage);
  StepController(*controller, inputs, outputs, c.stepFlag, storage);
  EXPECT_EQ(storage[0], c.restored ? 0x11111111u : 0xAAAAAAAAu);
  EXPECT_EQ(storage[1], c.restored ? 0x22222222u : 0xBBBBBBBBu);
  ReleaseController(controller);
}

// Only the pair {1, 1} expects the write-back; a creation flag of 0 or 2, or a step flag of 0,
// leaves the host's later values in place.
INSTANTIATE_TEST_SUITE_P(Flags, StorageRestore,
                         ::testing::Values(RestoreCase{1, 1, true}, RestoreCase{1, 0, false},
                                           RestoreCase{0, 1, false}, RestoreCase{2, 1, false},
                                           RestoreCase{0, 0, false}));

}  // namespace
}  // namespace tarvelo
