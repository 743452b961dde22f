// The blocks into the output vector: each element from its own field, the
// connect command as a signed one-bit field, and all 22 written every step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "frame/controller_harness.h"
#include "sequence/aux_sequence.h"
#include "sequence/sequencer.h"
#include "support/entry_point_session.h"

namespace tarvelo::testing {
namespace {

// Gives every source field a value of its own, so a swapped or shared
// source shows.
TEST(OutputVector, EachElementComesFromItsOwnField) {
  InProcessController controller;
  ConverterController &c = *controller;
  c.modulation->phaseReference[0] = 0.11;
  c.modulation->phaseReference[1] = -0.22;
  c.modulation->phaseReference[2] = 0.33;
  c.rideThrough->hvFlag = 1;
  c.rideThrough->rideThroughMode = 1;
  c.rideThrough->rideThroughActiveShown = 1;
  c.protection->faultWord[0] = 0xFFFFFFFEu;  // read as signed: -2
  c.protection->faultWord[1] = 77;
  c.rideThrough->voltagePu = 0.808;
  c.rideThrough->reactiveRef = -909.0;
  c.protection->anyFault = 1;
  c.currentControl->currentLoopQ.kp = 1.1;
  c.currentControl->currentLoopD.reference = 1212.0;
  c.currentControl->currentLoopD.feedback = 1313.0;
  c.powerControl->activePowerLoop.reference = 1414.0;
  c.powerControl->activePowerLoop.feedback = 1515.0;
  c.rideThrough->negSeqCurrentRef = -1616.0;
  c.rideThrough->faultReactiveRef = 1717.0;
  c.currentControl->currentLoopQ.reference = 2020.0;
  c.currentControl->currentLoopQ.feedback = 2121.0;
  double out[TARVELO_OUTPUT_COUNT];
  for (double &o : out) o = Sentinel();
  MapOutputs(c, out);
  const double expected[TARVELO_OUTPUT_COUNT] = {
      0.11, -0.22, 0.33, 0.0,  1.0,  1.0,   1.0,  -2.0, 0.808,  -909.0, 1.0,
      1.1,  1212,  1313, 1414, 1515, -1616, 1717, 0.0,  -909.0, 2020,   2121};
  for (int k = 0; k < TARVELO_OUTPUT_COUNT; ++k) EXPECT_EQ(out[k], expected[k]) << "element " << k;
}

TEST(OutputVector, ConnectElementIsMinusOneOnlyWithStartupDoneAndConnectCommand) {
  struct Case {
    uint8_t statusBits;
    uint32_t auxStatus;
    double expected;
  };
  const Case cases[] = {
      {0, 0, 0.0},
      {STARTUP_DONE, 0, 0.0},
      {0, CONNECT_COMMAND, 0.0},
      {STARTUP_DONE, CONNECT_COMMAND, -1.0},
      {static_cast<uint8_t>(0xFF & ~STARTUP_DONE), 0xFFFFFFFFu, 0.0},
      {0xFF, 0xFFFFFFFFu & ~CONNECT_COMMAND, 0.0},
      {0xFF, 0xFFFFFFFFu, -1.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::Message() << "status " << int(k.statusBits) << " aux " << k.auxStatus);
    InProcessController controller;
    controller->sequencer->statusBits = k.statusBits;
    controller->auxSequence->statusWord = k.auxStatus;
    double out[TARVELO_OUTPUT_COUNT];
    MapOutputs(*controller, out);
    EXPECT_EQ(out[3], k.expected);
  }
}

// Through the exported interface, over the first settings task: the outputs
// are set to a sentinel before every step and none may keep it.
TEST(OutputVector, AllTwentyTwoElementsAreWrittenOnEveryStep) {
  EntryPointSession host;
  host.Init(0.0, 0, 0);
  const SyntheticGrid grid;
  host.inputs[17] = 1.0;
  host.inputs[21] = 2.0;
  for (int k = 0; k < 10200; ++k) {
    const double time = k * 0.00005;
    grid.Fill(time, host.inputs);
    EXPECT_EQ(host.Step(time), 0);
    for (int e = 0; e < TARVELO_OUTPUT_COUNT; ++e) {
      ASSERT_FALSE(IsSentinel(host.outputs[e])) << "step " << k << " element " << e;
    }
    ASSERT_EQ(host.outputs[18], 0.0);
    ASSERT_TRUE(SameValue(host.outputs[19], host.outputs[9]));
  }
}

}  // namespace
}  // namespace tarvelo::testing
