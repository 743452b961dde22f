// Creating a controller: the parameter copy, the six fixed ride-through
// values, the saved storage words and independent instances.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "frame/controller_harness.h"
#include "ridethrough/references.h"
#include "support/reference_run.h"

namespace tarvelo::testing {
namespace {

// Pairs a parameter-vector index with an accessor for the field that entry should land in. Entries
// 8, 9 and 13 to 18 have no row, and a later test checks that they reach nothing.
struct ParameterDestination {
  int index;
  std::function<double(ConverterController &)> field;
};

// The table is built once on first call. Both loops of the next test walk it, so each row is
// checked as the target and also as a bystander of every other target.
const std::vector<ParameterDestination> &Destinations() {
  static const std::vector<ParameterDestination> kTable = {
      {0, [](ConverterController &c) { return c.currentControl->currentLoopD.kp; }},
      {1, [](ConverterController &c) { return c.currentControl->currentLoopD.ki; }},
      {2, [](ConverterController &c) { return c.currentControl->currentLoopQ.kp; }},
      {3, [](ConverterController &c) { return c.currentControl->currentLoopQ.ki; }},
      {4, [](ConverterController &c) { return c.powerControl->activePowerLoop.kp; }},
      {5, [](ConverterController &c) { return c.powerControl->activePowerLoop.ki; }},
      {6, [](ConverterController &c) { return c.powerControl->reactivePowerLoop.kp; }},
      {7, [](ConverterController &c) { return c.powerControl->reactivePowerLoop.ki; }},
      {10, [](ConverterController &c) { return c.pll->loopController.kp; }},
      {11, [](ConverterController &c) { return c.pll->loopController.ki; }},
      {12, [](ConverterController &c) { return c.rideThrough->lvReactiveGain; }},
      {19, [](ConverterController &c) { return c.rideThrough->hvReferenceLevel; }},
  };
  return kTable;
}

// Every entry is preset to 1000 + k, so each field has its own expected value. Only the target
// entry gets the test value. For example, target 4 set to -7.5 expects activePowerLoop.kp == -7.5,
// reactivePowerLoop.ki == 1007 and pll kp == 1010.
TEST(ControllerCreation, EachParameterEntryLandsInItsOwnFieldOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const ParameterDestination &target : Destinations()) {
    for (double value : {-7.5, 0.0, 1e6, nan}) {
      SCOPED_TRACE(::testing::Message() << "entry " << target.index << " = " << value);
      double parameters[TARVELO_PARAMETER_COUNT];
      for (int k = 0; k < TARVELO_PARAMETER_COUNT; ++k) parameters[k] = 1000.0 + k;
      parameters[target.index] = value;
      // A new controller is created for every target and value, so no field carries over from an
      // earlier case.
      InProcessController controller(parameters);
      for (const ParameterDestination &other : Destinations()) {
        const double expected = other.index == target.index ? value : 1000.0 + other.index;
        // The values include NaN, and NaN != NaN, so SameValue is used here instead of EXPECT_EQ.
        EXPECT_TRUE(SameValue(other.field(*controller), expected))
            << "field of entry " << other.index;
      }
    }
  }
}

// Entries equal to the initial values leave the blocks as their own
// initialisation set them, except for the six fixed ride-through values.
TEST(ControllerCreation, DefaultEntriesKeepTheInitialValuesAndTheFixedRideThroughValuesAreDoubles) {
  InProcessController controller(kDefaultParameterVector.data());
  ConverterController &c = *controller;
  EXPECT_EQ(c.currentControl->currentLoopD.kp, 0.25);
  EXPECT_EQ(c.currentControl->currentLoopD.ki, 0.01);
  EXPECT_EQ(c.pll->loopController.kp, 0.03);
  EXPECT_EQ(c.pll->loopController.ki, 0.001);
  EXPECT_EQ(c.rideThrough->lvReactiveGain, 2.5);
  // The check is exact, and the expected double is not the same double as 1.1.
  EXPECT_EQ(c.rideThrough->hvReferenceLevel, 1.100000023841858);

  // A block set only by its own init function. Comparing it with the created controller shows
  // which values creation overwrote afterwards.
  RideThroughBlock initial{};
  InitRideThroughBlock(initial);
  struct Fixed {
    const char *name;
    // A pointer to member lets one loop read the same double field from both the init-only block
    // and the controller's block.
    double RideThroughBlock::*field;
    double written;
    double replaced;
  };
  const Fixed fixed[] = {
      {"lvEntryLevel", &RideThroughBlock::lvEntryLevel, 0.83, 0.8299999833106995},
      {"lvReferenceLevel", &RideThroughBlock::lvReferenceLevel, 0.85, 0.8500000238418579},
      {"lvHysteresis", &RideThroughBlock::lvHysteresis, 0.04, 0.04000002145767212},
      {"hvReactiveGain", &RideThroughBlock::hvReactiveGain, 1.5, 1.5},
      {"hvEntryLevel", &RideThroughBlock::hvEntryLevel, 1.1, 1.1200000047683716},
      {"hvHysteresis", &RideThroughBlock::hvHysteresis, 0.07, 0.0700000524520874},
  };
  for (const Fixed &f : fixed) {
    SCOPED_TRACE(f.name);
    // The init function leaves the replaced value in each of the six fields, while the created
    // controller holds the written one. Creation therefore writes these six fields regardless of
    // the parameter vector.
    EXPECT_EQ(initial.*f.field, f.replaced);
    EXPECT_EQ(c.rideThrough->*f.field, f.written);
  }
  // Even a parameter vector that tries nothing cannot keep 1.12 as the
  // high-voltage entry level.
  EXPECT_NE(c.rideThrough->hvEntryLevel, 1.1200000047683716);
}

// Entries without a destination are set to NaN, and 4000 steps of all outputs are compared with a
// run on the default vector. A read of any of those entries would put a NaN or a different value
// into the recorded outputs.
TEST(ControllerCreation, EntriesWithoutADestinationChangeNothing) {
  double parameters[TARVELO_PARAMETER_COUNT];
  std::memcpy(parameters, kDefaultParameterVector.data(), sizeof parameters);
  for (int k : {8, 9, 13, 14, 15, 16, 17, 18})
    parameters[k] = std::numeric_limits<double>::quiet_NaN();
  const SyntheticGrid grid;
  std::vector<double> runs[2];
  for (int run = 0; run < 2; ++run) {
    // Both runs start from the same process-wide values, so the parameter vector is the only
    // difference between them.
    ResetProcessWideValues();
    InProcessController controller(run == 0 ? kDefaultParameterVector.data() : parameters);
    double inputs[TARVELO_INPUT_COUNT] = {};
    double outputs[TARVELO_OUTPUT_COUNT];
    // A run command and mode 2, which sets RIDE_THROUGH_ENABLE, so the controller actually starts
    // and the tasks use their parameters.
    inputs[17] = 1.0;
    inputs[21] = 2.0;
    for (int k = 0; k < 4000; ++k) {
      // 0.00005 s per step. Step k samples the grid at k × 50 µs.
      grid.Fill(k * 0.00005, inputs);
      controller.Step(inputs, outputs);
      runs[run].insert(runs[run].end(), outputs, outputs + TARVELO_OUTPUT_COUNT);
    }
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t k = 0; k < runs[0].size(); ++k) {
    // Each step appended 22 outputs, so k / 22 and k % 22 recover the step and the element.
    ASSERT_TRUE(SameValue(runs[0][k], runs[1][k])) << "step " << k / 22 << " element " << k % 22;
  }
}

TEST(ControllerCreation, StorageWordsAreSavedOnlyWithFlagOneAndNeverWritten) {
  // Only flag 1 saves the words. Flag 0, 2 and -1 must all leave the saved words at 0.
  for (int32_t flag : {1, 0, 2, -1}) {
    SCOPED_TRACE(flag);
    uint32_t storage[TARVELO_STORAGE_WORDS];
    // Every storage word gets a distinct value, so a swapped or shifted word shows. The copy in
    // before then shows that creation does not write storage.
    for (int k = 0; k < TARVELO_STORAGE_WORDS; ++k) storage[k] = 0xFEED0000u + k;
    uint32_t before[TARVELO_STORAGE_WORDS];
    std::memcpy(before, storage, sizeof before);
    InProcessController controller(kDefaultParameterVector.data(), flag, storage);
    EXPECT_EQ(controller->savedStorageWord0, flag == 1 ? 0xFEED0000u : 0u);
    EXPECT_EQ(controller->savedStorageWord1, flag == 1 ? 0xFEED0001u : 0u);
    EXPECT_EQ(std::memcmp(before, storage, sizeof before), 0);
    // Without saved words there is nothing to restore.
    EXPECT_EQ(*controller->storageRestored, flag == 1 ? 0 : 1);
    // All four task counters start at zero for every flag.
    EXPECT_EQ(*controller->phase6, 0);
    EXPECT_EQ(*controller->phase20, 0);
    EXPECT_EQ(*controller->phase200, 0);
    EXPECT_EQ(*controller->phase10000, 0);
  }
}

// Calls the creation and release functions directly instead of going through the harness wrapper.
TEST(ControllerCreation, CreationResultIsZeroAndTheBlocksAreSeparateRecords) {
  ConverterController *controller = nullptr;
  const uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  EXPECT_EQ(CreateController(&controller, kDefaultParameterVector.data(), 1, storage), 0);
  ASSERT_NE(controller, nullptr);
  const void *parts[] = {controller->measurement,    controller->pll,
                         controller->enableFlags,    controller->currentControl,
                         controller->modulation,     controller->sequenceFilter,
                         controller->dispatch,       controller->powerControl,
                         controller->rideThrough,    controller->sequencer,
                         controller->protection,     controller->auxSequence,
                         controller->phase6,         controller->phase20,
                         controller->phase200,       controller->phase10000,
                         controller->storageRestored};
  // Each of the 17 pointers is compared with every earlier one, so no two blocks or counters share
  // a record.
  for (size_t i = 0; i < std::size(parts); ++i) {
    ASSERT_NE(parts[i], nullptr) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(parts[i], parts[j]) << i << " " << j;
  }
  EXPECT_EQ(controller->dispatch->activePowerDemand, 0.0);
  EXPECT_EQ(controller->dispatch->reactivePowerDemand, 0.0);
  EXPECT_EQ(controller->enableFlags->bits, 0u);
  // Released here because no wrapper owns this controller.
  EXPECT_EQ(ReleaseController(controller), 0);
}

// Stepping one instance leaves a second one exactly as creation made it.
TEST(ControllerCreation, TwoInstancesHaveIndependentBlocksAndCounters) {
  // idle and fresh are both created before busy and are never stepped. idle is then compared with
  // fresh byte by byte and with creation values.
  InProcessController idle;
  InProcessController fresh;
  {
    // busy lives in an inner scope, so it has been stepped and destroyed before the comparisons
    // run.
    InProcessController busy;
    const SyntheticGrid grid;
    double inputs[TARVELO_INPUT_COUNT] = {};
    double outputs[TARVELO_OUTPUT_COUNT];
    inputs[17] = 1.0;
    // 12345 steps pass step 5000, so every task, the settings task included, has run at least once
    // in busy.
    for (int k = 0; k < 12345; ++k) {
      grid.Fill(k * 0.00005, inputs);
      busy.Step(inputs, outputs);
    }
    // Confirms that busy's state really changed, so an unchanged idle means something.
    EXPECT_NE(*busy->phase6, 0);
    EXPECT_NE(busy->pll->frequency, 0.0);
  }
  // Blocks made only of doubles (or of doubles and a pair of 32-bit
  // integers) have no padding and compare byte by byte.
  EXPECT_EQ(std::memcmp(idle->pll, fresh->pll, sizeof(PllBlock)), 0);
  EXPECT_EQ(std::memcmp(idle->sequenceFilter, fresh->sequenceFilter, sizeof(SequenceFilterBlock)),
            0);
  EXPECT_EQ(std::memcmp(idle->measurement, fresh->measurement, sizeof(MeasurementBlock)), 0);
  EXPECT_EQ(std::memcmp(idle->dispatch, fresh->dispatch, sizeof(DispatchBlock)), 0);
  EXPECT_EQ(*idle->phase6, 0);
  EXPECT_EQ(*idle->phase20, 0);
  EXPECT_EQ(*idle->phase200, 0);
  EXPECT_EQ(*idle->phase10000, 0);
  EXPECT_EQ(idle->sequencer->commandBits, 0);
  // 0.25 is the value set at creation. Current control rewrites it to 0.3 when it first runs.
  EXPECT_EQ(idle->currentControl->currentLoopQ.kp, 0.25);
}

}  // namespace
}  // namespace tarvelo::testing
