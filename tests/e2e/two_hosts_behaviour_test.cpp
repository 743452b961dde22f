// Two instances of the loaded library stepped in turn in one process: each
// keeps its own blocks and reaches state 8 on the usual tick, while the
// process-wide deep-sag latch set by one instance's deep sag silences the
// other's negative-sequence current reference.
#include <gtest/gtest.h>

#include "support/open_loop_session.h"
#include "support/working_directory.h"

namespace tarvelo {
namespace {

using testing::IsFastStep;
using testing::LoadedLibrary;
using testing::OpenLoopHost;
using testing::OpenLoopSession;
using testing::ScopedWorkingDirectory;
using testing::SlowTickStep;

TEST(TwoHostsBehaviour, DeepSagOfOneInstanceSilencesTheOthersNegativeSequence) {
  ScopedWorkingDirectory folder;
  LoadedLibrary library;
  ASSERT_TRUE(library.Ok());
  OpenLoopSession a(library), b(library);
  ASSERT_TRUE(a.Ok() && b.Ok());
  OpenLoopHost hostA, hostB;
  int64_t firstCurrentGainA = -1, firstCurrentGainB = -1;
  auto stepBoth = [&] {
    const int64_t step = a.Steps();
    if (a.Step(hostA)[11] == 0.3 && firstCurrentGainA < 0) firstCurrentGainA = step;
    if (b.Step(hostB)[11] == 0.3 && firstCurrentGainB < 0) firstCurrentGainB = step;
  };
  const int64_t sagStart = SlowTickStep(312) + 24000;
  while (a.Steps() < sagStart) stepBoth();
  EXPECT_EQ(firstCurrentGainA, SlowTickStep(312) + 1);
  EXPECT_EQ(firstCurrentGainB, SlowTickStep(312) + 1);

  // b: an unbalanced sag, ridden through with a negative-sequence reference.
  hostB.voltagePu = 0.6;
  hostB.negativeSequencePu = 0.15;
  while (a.Steps() < sagStart + 600) stepBoth();
  ASSERT_EQ(b.Outputs()[6], 1.0);
  EXPECT_LT(b.Outputs()[16], -100.0);
  EXPECT_EQ(a.Outputs()[6], 0.0);

  // a: a deep balanced sag below 0.1 pu. Once a's voltage is below 0.1,
  // b's negative-sequence reference is 0 while both ride through.
  hostA.voltagePu = 0.05;
  int silencedCalls = 0;
  while (a.Steps() < sagStart + 1800) {
    const int64_t step = a.Steps();
    stepBoth();
    if (!IsFastStep(step) || a.Outputs()[8] >= 0.1) continue;
    ASSERT_EQ(a.Outputs()[6], 1.0);
    ASSERT_EQ(b.Outputs()[6], 1.0);
    ASSERT_EQ(b.Outputs()[16], 0.0) << "step " << step;
    ++silencedCalls;
  }
  EXPECT_GT(silencedCalls, 150);
}

}  // namespace
}  // namespace tarvelo
