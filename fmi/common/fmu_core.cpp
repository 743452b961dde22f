#include "fmu_core.h"

#include <cmath>
#include <cstring>

#include "host/host_instance.h"
#include "host/trace_files.h"
#include "model_variables.h"
#include "tarvelo/parameters.h"

namespace tarvelo::fmi {
namespace {

void SetStartValues(FmuCore &core) {
  for (int k = 0; k < TARVELO_PARAMETER_COUNT; ++k) core.parameters[k] = kDefaultParameterVector[k];
  std::memset(core.inputs, 0, sizeof core.inputs);
  std::memset(core.outputs, 0, sizeof core.outputs);
  std::memset(core.storage, 0, sizeof core.storage);
  core.writeTraceFiles = false;
  core.startTime = 0.0;
  core.stopTimeDefined = false;
  core.stopTime = 0.0;
  core.steps = 0;
  core.running = false;
}

void Say(Message *why, const char *format, double a = 0.0, double b = 0.0, double c = 0.0) {
  std::snprintf(why->text, sizeof why->text, format, a, b, c);
}

// The layout of a saved state, before the controller's state image.
struct StateHeader {
  uint32_t magic;
  uint32_t formatVersion;
  uint64_t tokenHash;  // of the model description's GUID or instantiation token
  uint32_t platform;   // pointer size and system: images hold raw records
  uint32_t totalBytes;
  uint32_t imageBytes;
  int32_t machineState;
  int32_t hasController;
  int32_t writeTraceFiles;
  int32_t stopTimeDefined;
  int32_t reserved;
  int64_t steps;
  double startTime;
  double stopTime;
  double parameters[TARVELO_PARAMETER_COUNT];
  double inputs[TARVELO_INPUT_COUNT];
  double outputs[TARVELO_OUTPUT_COUNT];
  uint32_t storage[TARVELO_STORAGE_WORDS];
  uint32_t padding;
};

constexpr uint32_t kStateMagic = 0x53554D46;  // "FMUS"
constexpr uint32_t kStateFormatVersion = 1;

// The values a state image holds as they are in the core, copied either way:
// StateHeader and FmuCore name them alike.
template <typename From, typename To>
void CopyRunValues(const From &from, To &to) {
  static_assert(
      sizeof from.parameters == sizeof to.parameters && sizeof from.inputs == sizeof to.inputs &&
      sizeof from.outputs == sizeof to.outputs && sizeof from.storage == sizeof to.storage);
  to.steps = from.steps;
  to.startTime = from.startTime;
  to.stopTime = from.stopTime;
  std::memcpy(to.parameters, from.parameters, sizeof to.parameters);
  std::memcpy(to.inputs, from.inputs, sizeof to.inputs);
  std::memcpy(to.outputs, from.outputs, sizeof to.outputs);
  std::memcpy(to.storage, from.storage, sizeof to.storage);
}

uint32_t PlatformTag() {
#if defined(_WIN32)
  constexpr uint32_t kSystem = 1;
#else
  constexpr uint32_t kSystem = 2;
#endif
  return static_cast<uint32_t>(sizeof(void *)) * 16 + kSystem;
}

}  // namespace

bool InitCore(FmuCore &core, Allocator allocator) {
  std::memset(&core, 0, sizeof core);
  core.allocator = allocator;
  SetStartValues(core);
  core.traces.inputCount = TARVELO_INPUT_COUNT;
  core.traces.outputCount = TARVELO_OUTPUT_COUNT;
  core.image = static_cast<unsigned char *>(allocator.allocate(kStateImageBytes, 1));
  return core.image != nullptr && CreateIsolatedInstance(core.isolated);
}

void ResetCore(FmuCore &core) {
  CloseTraceFiles(core);
  SetStartValues(core);
}

void ReleaseCore(FmuCore &core) {
  ResetCore(core);
  ReleaseIsolatedInstance(core.isolated);
  if (core.image != nullptr) core.allocator.release(core.image);
  core.image = nullptr;
}

bool CheckParameter(int element, double value, Message *why) {
  const ParameterInfo &info = kParameters[element];
  if (!std::isfinite(value)) {
    std::snprintf(why->text, sizeof why->text, "parameter %s must be a finite number, not %g",
                  info.name, value);
    return false;
  }
  if (value < info.minimum || value > info.maximum) {
    std::snprintf(why->text, sizeof why->text,
                  "parameter %s = %.17g lies outside its range [%.17g, %.17g]", info.name, value,
                  info.minimum, info.maximum);
    return false;
  }
  return true;
}

bool CheckStartTime(double startTime, bool stopTimeDefined, double stopTime, Message *why) {
  if (!std::isfinite(startTime)) {
    Say(why, "start time %g s is not a finite number", startTime);
    return false;
  }
  if (stopTimeDefined && !(stopTime >= startTime)) {
    Say(why, "stop time %.17g s lies before the start time %.17g s", stopTime, startTime);
    return false;
  }
  return true;
}

bool StartController(FmuCore &core, Message *why) {
  core.running = false;
  if (!WriteInitialState(core.parameters, core.image)) {
    Say(why, "out of memory creating the controller");
    return false;
  }
  core.running = true;
  CloseTraceFiles(core);
  if (core.writeTraceFiles) {
    // As the library: a file that cannot be opened leaves the run untraced.
    tarvelo::OpenTraceFiles(core.traces, nullptr);
    WriteTraceLines(core.traces, core.startTime, core.inputs, core.outputs);
  }
  return true;
}

bool CheckAnyCommunicationStep(const FmuCore &core, double point, double size, int64_t *count,
                               Message *why) {
  const double now = CoreTime(core);
  const double tolerance = kStepTolerance * kControllerStep;
  if (!(std::fabs(point - now) <= tolerance)) {
    Say(why, "communication point %.17g s is not where the last step ended (%.17g s)", point, now);
    return false;
  }
  if (!(size > 0.0)) {
    Say(why, "communication step size %.17g s is not positive", size);
    return false;
  }
  const double steps = size / kControllerStep;
  const double whole = std::nearbyint(steps);
  // 2^40 steps are 1.7 years of simulated time: far beyond any run.
  if (!(whole >= 1.0 && whole <= 1099511627776.0 && std::fabs(steps - whole) <= kStepTolerance)) {
    Say(why,
        "communication step size %.17g s is not a whole multiple of the controller's 50 us "
        "step (%.6f steps)",
        size, steps);
    return false;
  }
  const auto n = static_cast<int64_t>(whole);
  const double end = core.startTime + static_cast<double>(core.steps + n) * kControllerStep;
  if (core.stopTimeDefined && !(end <= core.stopTime + tolerance)) {
    Say(why, "the step would end at %.17g s, after the stop time %.17g s", end, core.stopTime);
    return false;
  }
  *count = n;
  return true;
}

void RunTracedSteps(FmuCore &core, int64_t count) {
  for (int64_t k = 0; k < count; ++k) {
    StepIsolated(core.isolated, core.image, core.inputs, core.outputs, core.storage);
    // The time of a step is taken before it advances, as the host passes it.
    const double time = CoreTime(core);
    if (time < TRACE_WINDOW_END) WriteTraceLines(core.traces, time, core.inputs, core.outputs);
    core.steps += 1;
  }
}

void CloseTraceFiles(FmuCore &core) { tarvelo::CloseTraceFiles(core.traces); }

size_t StateBytes() { return sizeof(StateHeader) + kStateImageBytes; }

void SaveState(FmuCore &core, int32_t machineState, uint64_t tokenHash, unsigned char *state) {
  StateHeader header{};
  header.magic = kStateMagic;
  header.formatVersion = kStateFormatVersion;
  header.tokenHash = tokenHash;
  header.platform = PlatformTag();
  header.totalBytes = static_cast<uint32_t>(StateBytes());
  header.imageBytes = static_cast<uint32_t>(kStateImageBytes);
  header.machineState = machineState;
  header.hasController = core.running ? 1 : 0;
  header.writeTraceFiles = core.writeTraceFiles ? 1 : 0;
  header.stopTimeDefined = core.stopTimeDefined ? 1 : 0;
  CopyRunValues(core, header);
  std::memcpy(state, &header, sizeof header);
  unsigned char *image = state + sizeof header;
  if (core.running) {
    // Complete after every step, the instance's process-wide values included.
    std::memcpy(image, core.image, kStateImageBytes);
  } else {
    std::memset(image, 0, kStateImageBytes);
  }
}

bool CheckStateImage(const unsigned char *state, size_t size, uint64_t tokenHash, Message *why) {
  StateHeader header;
  if (state == nullptr || size < sizeof header) {
    Say(why, "FMU state of %.0f bytes is too short", static_cast<double>(size));
    return false;
  }
  std::memcpy(&header, state, sizeof header);
  if (header.magic != kStateMagic || header.formatVersion != kStateFormatVersion) {
    Say(why, "the bytes are not an FMU state of this controller");
    return false;
  }
  if (header.tokenHash != tokenHash || header.platform != PlatformTag() ||
      header.imageBytes != kStateImageBytes) {
    Say(why, "the FMU state was saved by another build or platform of this FMU");
    return false;
  }
  if (header.totalBytes != size || size != StateBytes()) {
    Say(why, "FMU state of %.0f bytes, expected %.0f", static_cast<double>(size),
        static_cast<double>(StateBytes()));
    return false;
  }
  return true;
}

bool RestoreState(FmuCore &core, const unsigned char *state, int32_t *machineState, Message *why) {
  StateHeader header;
  std::memcpy(&header, state, sizeof header);
  const unsigned char *image = state + sizeof header;
  if (header.hasController != 0) {
    if (!IsControllerStateImage(image)) {
      Say(why, "the controller image in the FMU state does not fit this build");
      return false;
    }
    std::memcpy(core.image, image, kStateImageBytes);
    core.running = true;
  } else {
    CloseTraceFiles(core);
    core.running = false;
  }
  core.writeTraceFiles = header.writeTraceFiles != 0;
  core.stopTimeDefined = header.stopTimeDefined != 0;
  CopyRunValues(header, core);
  *machineState = header.machineState;
  return true;
}

uint64_t TokenHash(const char *token) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char *p = token; *p != '\0'; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace tarvelo::fmi
