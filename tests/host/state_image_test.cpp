// A state image taken mid-run and put into a fresh instance continues bit for
// bit; an image of another layout is refused without touching the instance.
#include "host/state_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/grid_inputs.h"
#include "support/in_process_controller.h"
#include "support/process_state.h"

namespace tarvelo::testing {
namespace {

// A run through start-up and into a sag, so the image carries state of
// every subsystem and of the process-wide values.
Vector22 InputsAt(int64_t step) {
  OpenLoopHost host;
  host.voltagePu = (step >= 64000 && step < 67000) ? 0.5 : 1.0;
  host.activePowerPu = step >= 60000 ? 0.5 : 0.0;
  return host.Inputs(step);
}

TEST(StateImage, RestoredInstanceContinuesBitForBit) {
  for (const int64_t saveAt : {31000, 65000}) {
    ResetProcessWideValues();
    InProcessController original;
    for (int64_t k = 0; k < saveAt; ++k) original.Step(InputsAt(k));
    std::vector<unsigned char> image(ControllerStateImageSize());
    SaveControllerState(*original, image.data());

    // The rest of the original run, kept for comparison.
    std::vector<Vector22> expected;
    for (int64_t k = saveAt; k < saveAt + 8000; ++k) expected.push_back(original.Step(InputsAt(k)));

    // A fresh instance after the process-wide values went back to their
    // load values: the image must carry them too.
    ResetProcessWideValues();
    InProcessController restored;
    ASSERT_TRUE(RestoreControllerState(*restored, image.data()));
    for (int64_t k = saveAt; k < saveAt + 8000; ++k) {
      const Vector22 &out = restored.Step(InputsAt(k));
      ASSERT_EQ(std::memcmp(out.data(), expected[k - saveAt].data(), sizeof(Vector22)), 0)
          << "saved at step " << saveAt << ", differs at step " << k;
    }
  }
}

TEST(StateImage, ForeignImageIsRefusedAndChangesNothing) {
  InProcessController controller;
  for (int64_t k = 0; k < 100; ++k) controller.Step(InputsAt(k));
  std::vector<unsigned char> before(ControllerStateImageSize());
  SaveControllerState(*controller, before.data());

  std::vector<unsigned char> foreign = before;
  foreign[0] ^= 0xFF;  // not this build's mark
  EXPECT_FALSE(RestoreControllerState(*controller, foreign.data()));
  std::vector<unsigned char> resized = before;
  resized[4] ^= 0x01;  // another size
  EXPECT_FALSE(RestoreControllerState(*controller, resized.data()));

  std::vector<unsigned char> after(ControllerStateImageSize());
  SaveControllerState(*controller, after.data());
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace tarvelo::testing
