// The first-second trace window, the storage-area guard and the one-time
// restore of storage words 0 and 1, seen through the exported interface.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "frame/controller.h"
#include "support/entry_point_session.h"
#include "support/in_process_controller.h"

namespace tarvelo::testing {
namespace {

constexpr double kStep = 0.00005;  // s

TEST(TraceWindow, StepAtOrAfterOneSecondOrNotANumberIsNeitherTracedNorGuarded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double time : {1.0, 1.5, std::numeric_limits<double>::infinity(), nan, -nan}) {
    SCOPED_TRACE(time);
    EntryPointSession host;
    host.Init(0.0, 1, 1);
    host.Step(0.0);
    host.storage[5] ^= 0x100u;  // changed by the host between two steps
    host.Step(time);
    for (int e = 0; e < TARVELO_OUTPUT_COUNT; ++e) EXPECT_FALSE(IsSentinel(host.outputs[e])) << e;
    host.Step(time);
    // Back below 1.0: the guard compares against the last snapshot taken
    // below 1.0, so the change made meanwhile is reported now, once.
    host.Step(0.5);
    host.Step(0.55);
    host.Terminate();
    EXPECT_EQ(host.Console(), StorageErrorLine(0.5) + kTerminationBytes);
    EXPECT_EQ(Lines(host.InputTrace()).size(), 4u);
    EXPECT_EQ(Lines(host.OutputTrace()).size(), 4u);
  }
}

TEST(TraceWindow, TracedStepTimesAreTheStepsOwnAndJustBelowOneIsTraced) {
  EntryPointSession host;
  host.Init(0.0, 0, 0);
  host.Step(0.99995);
  host.Step(std::nextafter(1.0, 0.0));
  host.Step(1.0);
  host.Terminate();
  EXPECT_EQ(host.InputTrace(), "0.00000000,  \n0.99995000,  \n1.00000000,  \n");
}

// One scenario: what the host does to its storage area before each step, and
// the steps (1-based) whose guard must report.
struct GuardCase {
  const char *name;
  int32_t storageFlag;
  std::function<void(uint32_t *storage, int step)> hostChange;
  std::vector<int> reportedAt;
};

TEST(StorageGuard, ReportsEachHostChangeOnceAtTheNextStepBelowOneSecond) {
  const std::vector<GuardCase> cases = {
      {"no change", 1, [](uint32_t *, int) {}, {}},
      {"word 5 changed before step 2",
       0,
       [](uint32_t *s, int step) {
         if (step == 2) s[5] = 77;
       },
       {2}},
      {"word 24 changed between Init and step 1",
       0,
       [](uint32_t *s, int step) {
         if (step == 1) s[24] ^= 0x80000000u;
       },
       {1}},
      {"word 9 changed before steps 2, 3 and 4",
       0,
       [](uint32_t *s, int step) {
         if (step >= 2 && step <= 4) s[9] += 1;
       },
       {2, 3, 4}},
      {"changed and changed back before the same step",
       0,
       [](uint32_t *s, int step) {
         if (step == 3) {
           s[3] = 1;
           s[3] = 0;
         }
       },
       {}},
      // Words 0 and 1 overwritten after Init: the host's change is reported
      // at step 1; the restore at the end of step 1 writes the saved words
      // back and is not reported at step 2.
      {"words 0 and 1 changed after Init, then restored",
       1,
       [](uint32_t *s, int step) {
         if (step == 1) {
           s[0] = 0xDEAD;
           s[1] = 0xBEEF;
         }
       },
       {1}},
  };
  for (const GuardCase &c : cases) {
    SCOPED_TRACE(c.name);
    EntryPointSession host;
    host.storage[0] = 1234;
    host.storage[1] = 5678;
    host.Init(0.0, 0, 0, c.storageFlag);
    std::string expected;
    for (int step = 1; step <= 6; ++step) {
      c.hostChange(host.storage, step);
      const double time = step * kStep;
      host.Step(time, c.storageFlag);
      for (int at : c.reportedAt) {
        if (at == step) expected += StorageErrorLine(time);
      }
    }
    host.Terminate();
    EXPECT_EQ(host.Console(), expected + kTerminationBytes);
  }
}

TEST(StorageGuard, ConsoleLineSpellsTheTimeWithSixDecimals) {
  for (double time : {0.25, 0.00015, 0.9999996, 0.0}) {
    SCOPED_TRACE(time);
    EntryPointSession host;
    host.Init(0.0, 0, 0, 0);
    host.storage[12] = 1;
    host.Step(time, 0);
    host.Terminate();
    const std::string console = host.Console();
    EXPECT_EQ(console, StorageErrorLine(time) + kTerminationBytes);
    if (time == 0.25) {
      EXPECT_EQ(console.substr(0, 16), "Tnow:0.250000,  ");
    }
  }
}

// Storage flag of each step (1-based), and the step at whose end the saved
// words come back.
struct RestoreCase {
  std::vector<int32_t> flags;
  int restoredAfter;
};

TEST(StorageRestore, SavedWordsComeBackOnceAtTheEndOfTheFirstStepWithFlagOne) {
  const std::vector<RestoreCase> cases = {
      {{1, 1, 1, 1, 1, 1, 1}, 1},
      {{0, 0, 0, 0, 1, 1, 1}, 5},
      {{0, 1, 0, 1, 0, 1, 1}, 2},
      {{2, -1, 0, 0, 0, 0, 1}, 7},
  };
  for (const RestoreCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "restored after step " << c.restoredAfter);
    EntryPointSession host;
    for (int k = 0; k < TARVELO_STORAGE_WORDS; ++k) host.storage[k] = 0x1000u + k;
    host.Init(0.0, 0, 0, 1);
    host.storage[0] = 0xC0;
    host.storage[1] = 0xC1;
    for (size_t k = 0; k < c.flags.size(); ++k) {
      const int step = static_cast<int>(k) + 1;
      host.Step(step * kStep, c.flags[k]);
      if (step < c.restoredAfter) {
        EXPECT_EQ(host.storage[0], 0xC0u) << "step " << step;
        EXPECT_EQ(host.storage[1], 0xC1u) << "step " << step;
      } else if (step == c.restoredAfter) {
        EXPECT_EQ(host.storage[0], 0x1000u);
        EXPECT_EQ(host.storage[1], 0x1001u);
        // Later host changes are not undone.
        host.storage[0] = 0xE0;
        host.storage[1] = 0xE1;
      } else {
        EXPECT_EQ(host.storage[0], 0xE0u) << "step " << step;
        EXPECT_EQ(host.storage[1], 0xE1u) << "step " << step;
      }
      for (int w = 2; w < TARVELO_STORAGE_WORDS; ++w) {
        EXPECT_EQ(host.storage[w], 0x1000u + w) << "word " << w << " step " << step;
      }
    }
  }
}

// The library's process-wide values are its own; the test program's copy of
// the controller (linked statically) has separate ones, so the two can run
// side by side from their load values.
TEST(TraceFiles, AFileThatCannotBeOpenedLeavesTheInstanceSteppingAndTheOtherFileWritten) {
  for (const char *blocked : {"TarveloDLLinput.txt", "TarveloDLLoutput.txt"}) {
    SCOPED_TRACE(blocked);
    EntryPointSession host;
    // A folder of the file's name: fopen fails even for root.
    std::filesystem::create_directory(host.Folder() / blocked);
    {
      InProcessController reference(host.parameters, 1, host.storage);
      ASSERT_TRUE(reference.Ok());
      uint32_t referenceStorage[TARVELO_STORAGE_WORDS] = {};
      host.Init(0.0, 22, 22);
      ASSERT_NE(host.instance, nullptr);
      double expected[TARVELO_OUTPUT_COUNT];
      for (int k = 0; k < 400; ++k) {
        const double angle = 2.0 * std::numbers::pi * 50.0 * k * kStep;
        host.inputs[0] = 0.28169 * std::cos(angle);
        host.inputs[1] = 0.28169 * std::cos(angle - 2.0 * std::numbers::pi / 3.0);
        host.inputs[2] = 0.28169 * std::cos(angle + 2.0 * std::numbers::pi / 3.0);
        host.inputs[12] = 0.55;
        host.inputs[17] = 1.0;
        host.inputs[21] = 2.0;
        host.Step(k * kStep);
        StepController(*reference, host.inputs, expected, 1, referenceStorage);
        for (int e = 0; e < TARVELO_OUTPUT_COUNT; ++e) {
          ASSERT_TRUE(SameValue(host.outputs[e], expected[e])) << "step " << k << " element " << e;
        }
      }
    }  // the reference is released here: its termination message comes first
    EXPECT_EQ(host.Terminate(), 0);
    const std::string openFile =
        std::string(blocked) == "TarveloDLLinput.txt" ? host.OutputTrace() : host.InputTrace();
    EXPECT_EQ(Lines(openFile).size(), 401u);
    EXPECT_TRUE(std::filesystem::is_directory(host.Folder() / blocked));
    EXPECT_EQ(host.Console(), kTerminationBytes + kTerminationBytes);
  }
}

}  // namespace
}  // namespace tarvelo::testing
