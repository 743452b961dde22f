// An isolated instance steps the state image where it lies, at an address
// its blocks cannot be aligned at, or after it moved, always as a
// controller of its own in a fresh process would; instances stepped in turn
// do not see each other; an image of another build is refused.
#include "host/isolated_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/grid_inputs.h"
#include "support/in_process_controller.h"
#include "support/process_state.h"
#include "tarvelo/parameters.h"

namespace tarvelo::testing {
namespace {

constexpr int64_t kSteps = 70000;  // start-up, connection, power, a sag

// Start-up, power from 3.0 s, a 0.5 pu sag at 3.2 s: every subsystem and
// every shared value takes part.
Vector22 InputsAt(int64_t step) {
  OpenLoopHost host;
  host.voltagePu = (step >= 64000 && step < 67000) ? 0.5 : 1.0;
  host.activePowerPu = step >= 60000 ? 0.5 : 0.0;
  return host.Inputs(step);
}

// One isolated instance and where its image lies.
struct Placed {
  IsolatedInstance instance{};
  std::vector<unsigned char> memory = std::vector<unsigned char>(kStateImageBytes + 64, 0);
  size_t offset = 0;  // of the image in `memory`
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  Vector22 outputs{};

  unsigned char *Image() { return memory.data() + offset; }
  // The image at the first offset of `memory` whose alignment is `aligned`.
  void Place(bool aligned) {
    const auto base = reinterpret_cast<uintptr_t>(memory.data());
    size_t at = (kStateImageAlignment - base % kStateImageAlignment) % kStateImageAlignment;
    if (!aligned) at += 4;
    std::memmove(memory.data() + at, Image(), kStateImageBytes);
    offset = at;
  }
};

TEST(IsolatedInstance, StepsAsItsOwnControllerInPlaceMisalignedOrMoved) {
  ASSERT_GT(kStateImageAlignment, 4u) << "a 4-byte offset must misalign the blocks";
  // The reference: one controller alone in a fresh process.
  ResetProcessWideValues();
  InProcessController alone;
  std::vector<Vector22> expected;
  for (int64_t k = 0; k < kSteps; ++k) expected.push_back(alone.Step(InputsAt(k)));
  std::vector<unsigned char> aloneImage(kStateImageBytes);
  SaveControllerState(*alone, aloneImage.data());

  // Values another instance of the process left behind: none of the
  // isolated instances may see them.
  processWideValues.startupCallCount = 12345;
  processWideValues.deepSagLatch = 1;
  processWideValues.lastEventLowVoltage = 0;
  Placed inPlace, misaligned, moving;
  for (Placed *p : {&inPlace, &misaligned, &moving}) {
    ASSERT_TRUE(CreateIsolatedInstance(p->instance));
    p->Place(p != &misaligned);
    ASSERT_TRUE(WriteInitialState(kDefaultParameterVector.data(), p->Image()));
  }
  for (int64_t k = 0; k < kSteps; ++k) {
    const Vector22 inputs = InputsAt(k);
    if (k % 1000 == 999) {
      // A host that hands the image back elsewhere (a fresh buffer).
      std::vector<unsigned char> fresh(moving.memory.size());
      std::memcpy(fresh.data() + moving.offset, moving.Image(), kStateImageBytes);
      moving.memory.swap(fresh);
    }
    for (Placed *p : {&inPlace, &misaligned, &moving}) {
      ASSERT_TRUE(
          StepIsolated(p->instance, p->Image(), inputs.data(), p->outputs.data(), p->storage));
      ASSERT_EQ(std::memcmp(p->outputs.data(), expected[k].data(), sizeof(Vector22)), 0)
          << (p == &inPlace      ? "in place"
              : p == &misaligned ? "misaligned"
                                 : "moving")
          << ", step " << k;
    }
  }
  // The images are the same bytes, whichever way they were stepped.
  EXPECT_EQ(std::memcmp(inPlace.Image(), misaligned.Image(), kStateImageBytes), 0);
  EXPECT_EQ(std::memcmp(inPlace.Image(), moving.Image(), kStateImageBytes), 0);
  // And the same state as the controller that ran alone.
  EXPECT_EQ(std::memcmp(inPlace.Image(), aloneImage.data(), kStateImageBytes), 0);
  // The library's record is left as the other instance left it.
  EXPECT_EQ(processWideValues.startupCallCount, 12345);
  EXPECT_EQ(processWideValues.deepSagLatch, 1);
  EXPECT_EQ(processWideValues.lastEventLowVoltage, 0);
  for (Placed *p : {&inPlace, &misaligned, &moving}) ReleaseIsolatedInstance(p->instance);
}

TEST(IsolatedInstance, AnImageOfNoStateIsRefusedAndNothingChanges) {
  IsolatedInstance instance{};
  ASSERT_TRUE(CreateIsolatedInstance(instance));
  std::vector<unsigned char> image(kStateImageBytes, 0);  // a fresh, zeroed array
  const std::vector<unsigned char> before = image;
  Vector22 outputs;
  outputs.fill(-7.0);
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  const Vector22 inputs = InputsAt(0);
  EXPECT_FALSE(StepIsolated(instance, image.data(), inputs.data(), outputs.data(), storage));
  EXPECT_FALSE(MapIsolatedOutputs(instance, image.data(), outputs.data()));
  EXPECT_EQ(image, before);
  for (double value : outputs) EXPECT_EQ(value, -7.0);
  // Written, the same array steps.
  ASSERT_TRUE(WriteInitialState(kDefaultParameterVector.data(), image.data()));
  EXPECT_TRUE(StepIsolated(instance, image.data(), inputs.data(), outputs.data(), storage));
  ReleaseIsolatedInstance(instance);
}

}  // namespace
}  // namespace tarvelo::testing
