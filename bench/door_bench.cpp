// The cost of a controller step through each door of the project, side by
// side in one process: Tarvelo_DLL's StepTarveloDLL, the IEEE/CIGRE model's
// Model_Outputs and a 50 us communication step of each FMU (its 22 inputs
// set, fmiDoStep, its 22 outputs read, as an importer does every step).
// Every door replays the same inputs of the startup reference run; their
// outputs are compared bit for bit at every step.
//
//   tarvelo_door_bench [ROUNDS [BLOCK]]
//     wall time: ROUNDS rounds (default 300), each running BLOCK steps
//     (default 1000) through every door in turn, the order rotating from
//     round to round; prints each door's median time per step and its
//     median ratio to the DLL's within the same round.
//   tarvelo_door_bench --profile DOOR [STEPS]
//     for callgrind (--collect-atstart=no): only STEPS (default 100000)
//     steady-state steps through DOOR (dll, cigre, fmi2, fmi3) are collected.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#  include <valgrind/callgrind.h>
#else
#  define CALLGRIND_TOGGLE_COLLECT
#endif

#include "cigre_session.h"
#include "fmu_importer.h"
#include "support/loaded_library.h"
#include "support/reference_inputs.h"
#include "support/working_directory.h"
#include "tarvelo/parameters.h"
#include "tarvelo_loader.h"

namespace tarvelo::bench {
namespace {

enum Door { DOOR_DLL, DOOR_CIGRE, DOOR_FMI2, DOOR_FMI3, DOOR_COUNT };
constexpr const char *kDoorNames[DOOR_COUNT] = {"dll", "cigre", "fmi2", "fmi3"};
constexpr const char *kDoorTitles[DOOR_COUNT] = {
    "Tarvelo_DLL StepTarveloDLL", "Tarvelo_CIGRE Model_Outputs", "Tarvelo.fmu set+fmi2DoStep+get",
    "Tarvelo-fmi3.fmu set+fmi3DoStep+get"};

// Past the trace window: no door writes a trace line.
constexpr double kTimeShift = 1.0;   // s
constexpr double kStepSize = 50e-6;  // s

double HostTime(int64_t step) { return kTimeShift + StepTime(step); }

struct Doors {
  testing::LoadedLibrary dll;
  ControllerSession dllSession;
  cigre::testing::CigreLibrary cigreLibrary;
  std::optional<cigre::testing::CigreInstance> cigre;
  fmi::FmuSession fmu[2];
  double outputs[DOOR_COUNT][TARVELO_OUTPUT_COUNT] = {};
  int64_t steps[DOOR_COUNT] = {};  // steps run since each door's start
};

std::string OpenDll(Doors &d, const ReferenceInputs &run) {
  if (!d.dll.Ok()) return d.dll.error;
  std::string error;
  if (!StartSession(d.dll, kDefaultParameterVector.data(), run.Inputs(0), HostTime(0),
                    &d.dllSession, &error)) {
    return error;
  }
  return "";
}

std::string OpenCigre(Doors &d, const ReferenceInputs &run) {
  if (!d.cigreLibrary.Ok()) return d.cigreLibrary.Error();
  cigre::testing::CigreInstance &instance = d.cigre.emplace(d.cigreLibrary);
  instance.parameters.back() = 0.0;  // trace_files: none
  if (instance.Start(HostTime(0), run.Inputs(0)) > 1) {
    return "Tarvelo_CIGRE: " + instance.Error();
  }
  return "";
}

std::string OpenFmu(fmi::FmuSession &session, const char *archive, const std::string &folder,
                    const ReferenceInputs &run) {
  std::string error;
  if (!fmi::OpenFmu(archive, folder, &session, &error)) return error;
  if (!fmi::Instantiate(session)) return std::string(archive) + ": no instance";
  if (session.inputs.size() != TARVELO_INPUT_COUNT ||
      session.outputs.size() != TARVELO_OUTPUT_COUNT) {
    return std::string(archive) + ": not 22 inputs and 22 outputs";
  }
  if (fmi::Start(session, nullptr, false, HostTime(0), run.Inputs(0)) != 0) {
    return std::string(archive) + ": the start sequence failed";
  }
  return "";
}

void StepFmu2(fmi::FmuSession &s, const double *inputs, double *outputs, double time) {
  s.fmi2.fmi2SetReal(s.instance, s.inputs.data(), TARVELO_INPUT_COUNT, inputs);
  s.fmi2.fmi2DoStep(s.instance, time, kStepSize, fmi2True);
  s.fmi2.fmi2GetReal(s.instance, s.outputs.data(), TARVELO_OUTPUT_COUNT, outputs);
}

void StepFmu3(fmi::FmuSession &s, const double *inputs, double *outputs, double time) {
  fmi3Boolean event = false, terminate = false, early = false;
  fmi3Float64 last = 0.0;
  s.fmi3.fmi3SetFloat64(s.instance, s.inputs.data(), TARVELO_INPUT_COUNT, inputs,
                        TARVELO_INPUT_COUNT);
  s.fmi3.fmi3DoStep(s.instance, time, kStepSize, true, &event, &terminate, &early, &last);
  s.fmi3.fmi3GetFloat64(s.instance, s.outputs.data(), TARVELO_OUTPUT_COUNT, outputs,
                        TARVELO_OUTPUT_COUNT);
}

// As the DLL's host, the IEEE/CIGRE host hands over where its inputs are
// and where the outputs go (the model reads the block pointers at every
// call).
void StepCigre(cigre::testing::CigreInstance &instance, const double *inputs, double *outputs,
               double time) {
  instance->ExternalInputs = const_cast<double *>(inputs);
  instance->ExternalOutputs = outputs;
  instance->Time = time;
  instance.model->outputs(instance.Get());
}

// One step through one door; the time is the door's own step count.
inline void StepDoor(Doors &d, Door door, const double *inputs) {
  double *outputs = d.outputs[door];
  const double time = HostTime(d.steps[door]++);
  switch (door) {
    case DOOR_DLL: StepSession(d.dllSession, inputs, outputs, time); break;
    case DOOR_CIGRE: StepCigre(*d.cigre, inputs, outputs, time); break;
    case DOOR_FMI2: StepFmu2(d.fmu[0], inputs, outputs, time); break;
    case DOOR_FMI3: StepFmu3(d.fmu[1], inputs, outputs, time); break;
    default: break;
  }
}

std::string OpenDoor(Doors &d, Door door, const ReferenceInputs &run, const std::string &work) {
  switch (door) {
    case DOOR_DLL: return OpenDll(d, run);
    case DOOR_CIGRE: return OpenCigre(d, run);
    case DOOR_FMI2: return OpenFmu(d.fmu[0], TARVELO_FMU2_PATH, work + "/fmi2", run);
    case DOOR_FMI3: return OpenFmu(d.fmu[1], TARVELO_FMU3_PATH, work + "/fmi3", run);
    default: return "no such door";
  }
}

void CloseDoors(Doors &d) {
  EndSession(&d.dllSession);
  if (d.cigre) d.cigre->Terminate();
  for (fmi::FmuSession &session : d.fmu) fmi::CloseFmu(&session);
}

// The startup run up to the steady-state window, through every open door.
void RunToSteadyState(Doors &d, const std::vector<Door> &open, const ReferenceInputs &run) {
  for (std::size_t k = 1; k < kSteadyFirst; ++k) {
    for (Door door : open) StepDoor(d, door, run.Inputs(k));
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

int Fail(const std::string &message) {
  std::fprintf(stderr, "tarvelo_door_bench: %s\n", message.c_str());
  return 1;
}

int Profile(Doors &d, Door door, std::size_t steps, const ReferenceInputs &run,
            const std::string &work) {
  if (std::string error = OpenDoor(d, door, run, work); !error.empty()) return Fail(error);
  RunToSteadyState(d, {door}, run);
  CALLGRIND_TOGGLE_COLLECT;
  for (std::size_t k = 0; k < steps; ++k) StepDoor(d, door, run.SteadyInputs(k));
  CALLGRIND_TOGGLE_COLLECT;
  std::printf("%zu steady-state steps through %s counted\n", steps, kDoorTitles[door]);
  return 0;
}

int WallTime(Doors &d, int rounds, std::size_t block, const ReferenceInputs &run,
             const std::string &work) {
  std::vector<Door> open;
  for (int door = 0; door < DOOR_COUNT; ++door) {
    if (std::string error = OpenDoor(d, Door(door), run, work); !error.empty()) return Fail(error);
    open.push_back(Door(door));
  }
  RunToSteadyState(d, open, run);
  std::vector<double> perStep[DOOR_COUNT];
  std::vector<double> ratio[DOOR_COUNT];
  std::size_t next = 0;  // steady-state record of every door's next step
  int64_t mismatches = 0;
  for (int round = 0; round < rounds; ++round) {
    double nanoseconds[DOOR_COUNT] = {};
    for (int turn = 0; turn < DOOR_COUNT; ++turn) {
      const Door door = Door((round + turn) % DOOR_COUNT);
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t k = 0; k < block; ++k) StepDoor(d, door, run.SteadyInputs(next + k));
      const auto end = std::chrono::steady_clock::now();
      nanoseconds[door] =
          std::chrono::duration<double, std::nano>(end - start).count() / double(block);
    }
    next += block;
    // The last step of the block: every door saw the same inputs.
    for (int door = 1; door < DOOR_COUNT; ++door) {
      if (std::memcmp(d.outputs[door], d.outputs[DOOR_DLL],
                      TARVELO_OUTPUT_COUNT * sizeof(double)) != 0) {
        ++mismatches;
      }
    }
    for (int door = 0; door < DOOR_COUNT; ++door) {
      perStep[door].push_back(nanoseconds[door]);
      ratio[door].push_back(nanoseconds[door] / nanoseconds[DOOR_DLL]);
    }
  }
  std::printf("%d rounds of %zu steady-state steps per door, doors interleaved\n", rounds, block);
  std::printf("%-38s %14s %16s\n", "door", "step (ns)", "ratio to DLL (1)");
  for (int door = 0; door < DOOR_COUNT; ++door) {
    std::printf("%-38s %14.1f %16.2f\n", kDoorTitles[door], Median(perStep[door]),
                Median(ratio[door]));
  }
  if (mismatches != 0) {
    return Fail(std::to_string(mismatches) +
                " block ends where a door's outputs differ from the DLL's");
  }
  std::printf("outputs at every block end: bit-identical to the DLL's\n");
  return 0;
}

}  // namespace
}  // namespace tarvelo::bench

int main(int argc, char **argv) {
  using namespace tarvelo::bench;
  const ReferenceInputs &run = StartupInputs();
  if (!run.error.empty()) return Fail(run.error);
  tarvelo::testing::ScopedWorkingDirectory scratch;  // Tarvelo_DLL's trace files go here
  const std::string work = scratch.Path().string();
  Doors doors;
  int result = 0;
  if (argc > 1 && std::strcmp(argv[1], "--profile") == 0) {
    const char *name = argc > 2 ? argv[2] : "";
    const auto *found = std::find_if(std::begin(kDoorNames), std::end(kDoorNames),
                                     [&](const char *n) { return std::strcmp(n, name) == 0; });
    if (found == std::end(kDoorNames)) {
      return Fail(std::string("unknown door '") + name + "': dll, cigre, fmi2 or fmi3");
    }
    const std::size_t steps = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 100000;
    result = Profile(doors, Door(found - std::begin(kDoorNames)), steps, run, work);
  } else {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::size_t block = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
    if (rounds < 1 || block < 1) return Fail("ROUNDS and BLOCK must be positive whole numbers");
    result = WallTime(doors, rounds, block, run, work);
  }
  CloseDoors(doors);
  return result;
}
