// OutputVector element 3: the connect command, gated by startupDone.
#include <gtest/gtest.h>

#include "support/in_process_controller.h"

namespace tarvelo {
namespace {

TEST(ConnectOutput, MinusOneOnlyWithStartupDoneAndConnectCommand) {
  testing::InProcessController controller;
  struct Row {
    uint8_t statusBits;
    uint32_t statusWord;
    double expected;
  };
  const Row rows[] = {{0, 0, 0.0},
                      {STARTUP_DONE, 0, 0.0},
                      {0, CONNECT_COMMAND, 0.0},
                      {STARTUP_DONE, CONNECT_COMMAND, -1.0},
                      {0xFF, 0xFFFFFFFEu, 0.0},
                      {static_cast<uint8_t>(0xFF & ~STARTUP_DONE), 0xFFFFFFFFu, 0.0},
                      {0xFF, 0xFFFFFFFFu, -1.0}};
  for (const Row &row : rows) {
    controller->sequencer->statusBits = row.statusBits;
    controller->auxSequence->statusWord = row.statusWord;
    testing::Vector22 outputs{};
    outputs[3] = 7.0;
    MapOutputs(*controller, outputs.data());
    EXPECT_EQ(outputs[3], row.expected)
        << "status " << int(row.statusBits) << " word " << row.statusWord;
  }
}

}  // namespace
}  // namespace tarvelo
