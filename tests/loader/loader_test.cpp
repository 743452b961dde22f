// The host loader: the real library resolves and steps; a missing file or a
// missing entry point gives a message that names it, and nothing stays open.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarvelo_loader.h"

namespace tarvelo {
namespace {

TEST(HostLoader, LoadsTheLibraryAndStepsOneInstance) {
  ControllerLibrary library;
  std::string error;
  ASSERT_TRUE(LoadControllerLibrary(TARVELO_DLL_PATH, &library, &error)) << error;
  ControllerSession session;
  ASSERT_TRUE(StartSession(library, kDefaultParameterVector.data(), nullptr, 0.0, &session, &error))
      << error;
  double inputs[TARVELO_INPUT_COUNT] = {};
  double outputs[TARVELO_OUTPUT_COUNT];
  for (int64_t k = 1; k <= 3; ++k) {
    outputs[11] = NAN;
    EXPECT_EQ(StepSession(session, inputs, outputs, StepTime(k)), 0);
  }
  // Until the first fast task the q-axis gain shown is the parameter's.
  EXPECT_EQ(outputs[11], kParameters[2].defaultValue);
  EndSession(&session);
  EXPECT_EQ(session.instance, nullptr);
  EndSession(&session);  // a second call is harmless
  UnloadControllerLibrary(&library);
  EXPECT_EQ(library.init, nullptr);
}

struct LoadFailure {
  const char *path;
  const char *expectedText;
};

TEST(HostLoader, FailuresNameTheFileAndTheCause) {
  const LoadFailure cases[] = {
      {"/nonexistent/Tarvelo_DLL.so", "cannot load '/nonexistent/Tarvelo_DLL.so'"},
      {TARVELO_INIT_ONLY_LIBRARY_PATH, "does not export StepTarveloDLL"},
  };
  for (const LoadFailure &failure : cases) {
    ControllerLibrary library;
    std::string error;
    EXPECT_FALSE(LoadControllerLibrary(failure.path, &library, &error)) << failure.path;
    EXPECT_NE(error.find(failure.expectedText), std::string::npos) << error;
    EXPECT_EQ(library.library.handle, nullptr);
    EXPECT_EQ(library.init, nullptr);
  }
}

TEST(HostLoader, BareFileNameIsLookedForInTheWorkingDirectoryOnly) {
  // dlopen would otherwise search the system's library path for "libm.so.6".
  SharedLibrary library;
  std::string error;
  EXPECT_FALSE(OpenSharedLibrary("libm.so.6", &library, &error));
  EXPECT_NE(error.find("'libm.so.6'"), std::string::npos) << error;
}

TEST(HostLoader, StepTimeIsTheProductNotARunningSum) {
  double sum = 0.0;
  for (int k = 0; k < 180000; ++k) sum += 50e-6;
  EXPECT_NE(sum, 9.0);  // why a running sum is not used
  EXPECT_EQ(StepTime(180000), 9.0);
  EXPECT_EQ(StepTime(0), 0.0);
  EXPECT_EQ(StepTime(20000), 1.0);
}

}  // namespace
}  // namespace tarvelo
