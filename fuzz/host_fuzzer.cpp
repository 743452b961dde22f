// Drives the three exported entry points with whatever the bytes say:
// creation with any ParameterVector and trace counts, steps with any
// InputVector, storage flag, storage words and time (backwards and not a
// number included), terminations, and two instances side by side. The
// sanitizers report any read or write outside what the library owns, any
// undefined arithmetic and any leak; nothing is asserted about the values.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "tarvelo/tarvelo_dll.h"
#include "tarvelo_loader.h"

namespace {

using tarvelo::fuzz::AnyDouble;

constexpr int kMaxTraceCount = 48;  // values per trace line the fuzzer may ask for

struct Slot {
  HostInstance *instance = nullptr;
  int32_t inputCount = 0;
  int32_t outputCount = 0;
};

double AnyTime(FuzzedDataProvider &data, double previous) {
  switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return previous + tarvelo::StepTime(1);
    case 1: return previous - data.ConsumeFloatingPointInRange<double>(0.0, 1.0);
    case 2: return data.ConsumeFloatingPointInRange<double>(0.0, 1.2);
    default: return AnyDouble(data);
  }
}

void Init(Slot &slot, FuzzedDataProvider &data, double time) {
  double parameters[TARVELO_PARAMETER_COUNT];
  for (double &p : parameters) p = data.ConsumeBool() ? AnyDouble(data) : 0.05;
  slot.inputCount = data.ConsumeIntegralInRange<int32_t>(-2, kMaxTraceCount);
  slot.outputCount = data.ConsumeIntegralInRange<int32_t>(-2, kMaxTraceCount);
  double inputs[kMaxTraceCount];
  double outputs[kMaxTraceCount];
  for (double &v : inputs) v = AnyDouble(data);
  for (double &v : outputs) v = AnyDouble(data);
  uint32_t storage[TARVELO_STORAGE_WORDS];
  for (uint32_t &w : storage) w = data.ConsumeIntegral<uint32_t>();
  const int32_t storageFlag = data.ConsumeIntegralInRange<int32_t>(-1, 2);
  InitTarveloDLL(&slot.instance, data.ConsumeIntegral<int32_t>(), slot.inputCount, slot.outputCount,
                 parameters, inputs, outputs, storageFlag, storage, time, AnyDouble(data));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The library writes its trace files into the working directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvelo-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  // The termination message would flood the fuzzer's log.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  tarvelo::fuzz::ResetProcessWideState();
  Slot slots[2];
  double time = 0.0;
  double inputs[kMaxTraceCount] = {};
  double outputs[kMaxTraceCount] = {};
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  while (data.remaining_bytes() > 0) {
    Slot &slot = slots[data.ConsumeIntegralInRange<int>(0, 1)];
    const int op = data.ConsumeIntegralInRange<int>(0, 15);
    if (op == 0) {
      // A host that creates again without terminating would leak; this one
      // terminates first.
      TerminateTarveloDLL(slot.instance);
      slot.instance = nullptr;
      time = AnyTime(data, time);
      Init(slot, data, time);
    } else if (op == 1) {
      TerminateTarveloDLL(slot.instance);
      slot.instance = nullptr;
    } else {
      // Change a few inputs, then repeat the step so the slower tasks run.
      const int changes = data.ConsumeIntegralInRange<int>(0, 6);
      for (int k = 0; k < changes; ++k) {
        inputs[data.ConsumeIntegralInRange<int>(0, kMaxTraceCount - 1)] = AnyDouble(data);
      }
      if (data.ConsumeBool()) {
        storage[data.ConsumeIntegralInRange<int>(0, TARVELO_STORAGE_WORDS - 1)] =
            data.ConsumeIntegral<uint32_t>();
      }
      const int32_t storageFlag = data.ConsumeIntegralInRange<int32_t>(-1, 2);
      const int repeats = data.ConsumeBool() ? 1 : data.ConsumeIntegralInRange<int>(1, 3000);
      // From the chosen time on, a host's clock: start + n * 50 us, not a
      // running sum.
      const double start = AnyTime(data, time);
      for (int n = 0; n < repeats; ++n) {
        time = start + tarvelo::StepTime(n);
        StepTarveloDLL(slot.instance, 0, inputs, outputs, storageFlag, storage, time);
      }
      time = start + tarvelo::StepTime(repeats);
    }
  }
  for (Slot &slot : slots) TerminateTarveloDLL(slot.instance);
  return 0;
}
