// Control enables, control-mode latch and the process-wide start-up window.
#include <gtest/gtest.h>

#include <vector>

#include "frame/controller.h"
#include "shared/process_wide_values.h"
#include "support/in_process_controller.h"

namespace tarvelo {
namespace {

// The window is process-wide; these tests start it at its load values or
// end it explicitly, whatever ran before in the process.
void ResetStartupWindow(int32_t count, int32_t active) {
  // Count STARTUP_WINDOW_CALLS with active 0 gives a closed window; 0, 0 lets the next
  // UpdateControlEnables call open it, with the count starting from 0.
  processWideValues.startupCallCount = count;
  processWideValues.startupWindowActive = active;
}

TEST(ControlEnables, EveryStateFaultAndWindowCombination) {
  ResetStartupWindow(STARTUP_WINDOW_CALLS, 0);
  // The expected flags: VOLTAGE_CONTROL_ENABLE only in states 6 and 7 with no fault,
  // CURRENT_CONTROL_ENABLE only in state 8 with no fault and no STARTUP_WINDOW bit, and nothing
  // otherwise. Any nonzero fault, such as 5, clears both.
  for (int32_t state = 0; state <= 9; ++state) {
    for (int32_t fault : {0, 1, 5}) {
      for (bool window : {false, true}) {
        // Starting from all bits set shows that the update overwrites the flags; an expected 0
        // would fail if stale bits were kept.
        EnableFlags flags{0xFFFFFFFFu};
        SequencerBlock sequencer{};
        InitSequencerBlock(sequencer);
        sequencer.state = state;
        sequencer.faultFlag = fault;
        sequencer.controlBits = window ? STARTUP_WINDOW : 0;
        CurrentControlBlock currentControl{};
        InitCurrentControlBlock(currentControl);
        UpdateControlEnables(flags, sequencer, currentControl, processWideValues);

        uint32_t expected = 0;
        if (fault == 0 && (state == 6 || state == 7)) expected = VOLTAGE_CONTROL_ENABLE;
        if (fault == 0 && state == 8 && !window) expected = CURRENT_CONTROL_ENABLE;
        EXPECT_EQ(flags.bits, expected)
            << "state " << state << " fault " << fault << " window " << window;
        // STARTUP_DONE should be set exactly when the sequencer's control bits lack
        // STARTUP_WINDOW, whatever the state or fault.
        EXPECT_EQ((sequencer.statusBits & STARTUP_DONE) != 0, !window)
            << "state " << state << " window " << window;
      }
    }
  }
}

TEST(ControlEnables, ModeLatchedOnlyOutsideStartUpStates) {
  ResetStartupWindow(STARTUP_WINDOW_CALLS, 0);
  for (int32_t state = 0; state <= 9; ++state) {
    // The mode command should be latched in states 0 to 3, 8 and 9, while states 4 to 7 keep the
    // previous mode; controlMode is preset to the opposite of the command so that a latch shows.
    const bool latches = state <= 3 || state == 8 || state == 9;
    for (int32_t command : {0, 1}) {
      SequencerBlock sequencer{};
      InitSequencerBlock(sequencer);
      sequencer.state = state;
      sequencer.modeCommand = command;
      CurrentControlBlock currentControl{};
      InitCurrentControlBlock(currentControl);
      currentControl.controlMode = 1 - command;
      EnableFlags flags{};
      UpdateControlEnables(flags, sequencer, currentControl, processWideValues);
      EXPECT_EQ(currentControl.controlMode, latches ? command : 1 - command)
          << "state " << state << " command " << command;
    }
  }
}

TEST(ControlEnables, ModeCommandChangedInStateSixWaitsForStateEight) {
  ResetStartupWindow(STARTUP_WINDOW_CALLS, 0);
  SequencerBlock sequencer{};
  InitSequencerBlock(sequencer);
  CurrentControlBlock currentControl{};
  InitCurrentControlBlock(currentControl);
  EnableFlags flags{};
  sequencer.modeCommand = 1;
  // A command set to 1 while in states 6 and 7 must not take effect; the first call in state 8
  // latches it.
  for (int32_t state : {6, 6, 7, 7}) {
    sequencer.state = state;
    UpdateControlEnables(flags, sequencer, currentControl, processWideValues);
    EXPECT_EQ(currentControl.controlMode, 0) << "state " << state;
  }
  sequencer.state = 8;
  UpdateControlEnables(flags, sequencer, currentControl, processWideValues);
  EXPECT_EQ(currentControl.controlMode, 1);
}

TEST(StartupWindow, TwentyNinthCallKeepsItOpenThirtiethClosesIt) {
  ResetStartupWindow(0, 0);
  SequencerBlock sequencer{};
  InitSequencerBlock(sequencer);
  CurrentControlBlock currentControl{};
  InitCurrentControlBlock(currentControl);
  EnableFlags flags{};
  // From a reset of 0, 0, each call raises the process-wide count by one. The window stays active
  // through count 29, closes at 30, and the count then stays at 30.
  for (int call = 1; call <= 28; ++call) {
    UpdateControlEnables(flags, sequencer, currentControl, processWideValues);
    ASSERT_EQ(processWideValues.startupWindowActive, 1) << "call " << call;
    ASSERT_EQ(processWideValues.startupCallCount, call);
  }
  UpdateControlEnables(flags, sequencer, currentControl, processWideValues);
  EXPECT_EQ(processWideValues.startupCallCount, 29);
  EXPECT_EQ(processWideValues.startupWindowActive, 1);
  UpdateControlEnables(flags, sequencer, currentControl, processWideValues);
  EXPECT_EQ(processWideValues.startupCallCount, 30);
  EXPECT_EQ(processWideValues.startupWindowActive, 0);
  for (int call = 31; call <= 100; ++call) {
    UpdateControlEnables(flags, sequencer, currentControl, processWideValues);
    ASSERT_EQ(processWideValues.startupCallCount, 30);
    ASSERT_EQ(processWideValues.startupWindowActive, 0);
  }
}

// startupDone after each of the first fast-task calls of a controller
// stepped through the scheduler with zero inputs.
std::vector<bool> StartupDoneByFastCall(testing::InProcessController &controller, int calls) {
  std::vector<bool> done;
  const testing::Vector22 zero{};
  while (static_cast<int>(done.size()) < calls) {
    // Steps() is read before Step so the test knows which step is about to run. With % 6 == 3 the
    // fast calls are steps 3, 9, 15 and so on, so fast call n is step 6n - 3; call 33 is step 195.
    const bool fast = controller.Steps() % 6 == 3;
    controller.Step(zero);
    if (fast) done.push_back((controller->sequencer->statusBits & STARTUP_DONE) != 0);
  }
  return done;
}

TEST(StartupWindow, FirstInstanceOfTheProcess) {
  ResetStartupWindow(0, 0);
  testing::InProcessController controller;
  ASSERT_TRUE(controller.Ok());
  const std::vector<bool> done = StartupDoneByFastCall(controller, 60);
  // Set by calls 1 and 2 (steps 3, 9), cleared from step 15 after the power
  // task of step 10 copied the window, set again from call 33 (step 195)
  // after the power task of step 190 copied its end.
  for (int call = 1; call <= 60; ++call) {
    const bool expected = call <= 2 || call >= 33;
    EXPECT_EQ(done[call - 1], expected) << "fast call " << call;
  }
  // The count sits at its final 30 after 60 fast calls, because it stops counting once the window
  // closes.
  EXPECT_EQ(processWideValues.startupCallCount, 30);
}

// The window is process-wide: once the first instance has closed it, a new instance reports
// STARTUP_DONE from its very first fast call.
TEST(StartupWindow, InstanceCreatedLaterIsDoneFromItsFirstFastTask) {
  ResetStartupWindow(0, 0);
  testing::InProcessController first;
  StartupDoneByFastCall(first, 30);
  ASSERT_EQ(processWideValues.startupWindowActive, 0);
  testing::InProcessController second;
  const std::vector<bool> done = StartupDoneByFastCall(second, 40);
  for (int call = 1; call <= 40; ++call) {
    EXPECT_TRUE(done[call - 1]) << "fast call " << call;
  }
}

}  // namespace
}  // namespace tarvelo
