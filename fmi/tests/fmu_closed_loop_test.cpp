// The simulator's plant drives each FMU: the closed loop of `tarvelo sim`'s
// default run (standstill, start-up, connection, ramp to 1 pu, a 0.5 pu sag,
// recovery; 14 s) with the FMU in place of the library reproduces the run
// with the library step for step, bit for bit. The simulator couples plant
// and controller through the library's three entry points; here they are
// served by the FMU through our importer, with the standard's calling
// sequence: set inputs, a 50 us step, get outputs.
#include <dlfcn.h>

#include <vector>

#include "fmu_test_support.h"
#include "run/closed_loop.h"
#include "scenario/builtin_scenarios.h"

namespace tarvelo::fmi::testing {
namespace {

// The session the entry points below serve; the instance handle the
// simulator keeps is the session itself.
FmuSession *gSession = nullptr;

int32_t FmuInit(HostInstance **instance, int32_t, int32_t, int32_t, const double *parameters,
                const double *inputs, const double *, int32_t, const uint32_t *, double time,
                double) {
  *instance = reinterpret_cast<HostInstance *>(gSession);
  EXPECT_TRUE(Instantiate(*gSession)) << LogText(*gSession);
  EXPECT_EQ(Start(*gSession, parameters, false, time, inputs), 0) << LogText(*gSession);
  return 0;
}

int32_t FmuStep(HostInstance *instance, int32_t, const double *inputs, double *outputs, int32_t,
                uint32_t *, double time) {
  FmuSession &s = *reinterpret_cast<FmuSession *>(instance);
  if (SetReals(s, s.inputs, inputs) != 0 || DoStep(s, time, 50e-6) != 0 ||
      GetReals(s, s.outputs, outputs) != 0) {
    ADD_FAILURE() << "the FMU refused a step at t = " << time << "\n" << LogText(s);
  }
  return 0;
}

int32_t FmuTerminate(HostInstance *instance) {
  FmuSession &s = *reinterpret_cast<FmuSession *>(instance);
  EXPECT_EQ(Terminate(s), 0);
  FreeInstance(s);
  return 0;
}

struct LoopRecord {
  std::array<double, 22> inputs;
  std::array<double, 22> outputs;
};

std::vector<LoopRecord> RunDefault(const sim::ControllerEntryPoints &controller) {
  sim::Scenario scenario;
  std::string error;
  EXPECT_TRUE(sim::LoadBuiltinScenario("default", &scenario, &error)) << error;
  std::vector<LoopRecord> records;
  records.reserve(static_cast<size_t>(scenario.duration / 50e-6) + 1);
  sim::RunClosedLoop(scenario, controller, [&](const sim::StepRecord &r) {
    LoopRecord record;
    std::copy(r.inputs.begin(), r.inputs.end(), record.inputs.begin());
    std::copy(r.outputs.begin(), r.outputs.end(), record.outputs.begin());
    records.push_back(record);
  });
  return records;
}

class FmuClosedLoop : public ::testing::TestWithParam<int> {};

TEST_P(FmuClosedLoop, DefaultRunThroughTheFmuEqualsTheRunWithTheLibrary) {
  OpenedFmu fmu(GetParam());
  gSession = &fmu.session;
  const std::vector<LoopRecord> throughFmu = RunDefault({FmuInit, FmuStep, FmuTerminate});

  void *library = dlopen(TARVELO_DLL_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  sim::ControllerEntryPoints entryPoints;
  entryPoints.init = reinterpret_cast<decltype(entryPoints.init)>(dlsym(library, "InitTarveloDLL"));
  entryPoints.step = reinterpret_cast<decltype(entryPoints.step)>(dlsym(library, "StepTarveloDLL"));
  entryPoints.terminate =
      reinterpret_cast<decltype(entryPoints.terminate)>(dlsym(library, "TerminateTarveloDLL"));
  const std::vector<LoopRecord> withLibrary = RunDefault(entryPoints);
  dlclose(library);

  ASSERT_EQ(throughFmu.size(), withLibrary.size());
  ASSERT_GE(throughFmu.size(), 280000u);  // 14 s
  int reported = 0;
  for (size_t n = 0; n < throughFmu.size() && reported < 10; ++n) {
    for (int e = 0; e < 22; ++e) {
      if (!SameValue(throughFmu[n].inputs[e], withLibrary[n].inputs[e]) ||
          !SameValue(throughFmu[n].outputs[e], withLibrary[n].outputs[e])) {
        ADD_FAILURE() << "step " << n << " element " << e << " differs";
        ++reported;
        break;
      }
    }
  }
  // The run connected and delivers power at the end: the breaker command
  // holds and the active power reference is near 1725 kW.
  EXPECT_EQ(throughFmu.back().outputs[3], -1.0);
  EXPECT_GT(throughFmu.back().outputs[14], 1.5e6);
}

INSTANTIATE_TEST_SUITE_P(Fmi, FmuClosedLoop, ::testing::Values(2, 3),
                         [](const auto &info) { return "Fmi" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvelo::fmi::testing
