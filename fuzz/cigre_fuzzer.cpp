// Drives Tarvelo_CIGRE's eight functions the way a careless host might: calls
// in any order on up to three instances, null instances and null blocks or
// state arrays, any parameter values and times (backwards and not a number
// included), any inputs, RMS mode, state arrays copied from one instance to
// another (a snapshot restored beside its original or in place), handles in
// IntStates overwritten, and the state image damaged anywhere (a host
// that hands back a corrupted snapshot). The sanitizers report any access
// outside what is owned, any undefined arithmetic and any leak; the fuzzer
// asserts that every call answers 0, 1 or 2, and that an error always comes
// with a message.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "model_tables.h"
#include "tarvelo_cigre.h"

namespace {

using tarvelo::fuzz::AnyDouble;
namespace cigre = tarvelo::cigre;

constexpr int kInstances = 3;
constexpr int kMaxHandles = 256;

struct Slot {
  alignas(8) unsigned char instance[sizeof(IEEE_Cigre_DLLInterface_Instance)];
  double inputs[cigre::kInputPorts];
  double outputs[cigre::kOutputPorts];
  double parameters[cigre::kParameterCount];
  int32_t ints[cigre::INT_STATE_COUNT];
  double doubles[cigre::kDoubleStateCount];

  IEEE_Cigre_DLLInterface_Instance *Get() {
    return reinterpret_cast<IEEE_Cigre_DLLInterface_Instance *>(instance);
  }
  void Attach() {
    Get()->ExternalInputs = inputs;
    Get()->ExternalOutputs = outputs;
    Get()->Parameters = parameters;
    Get()->IntStates = ints;
    Get()->FloatStates = nullptr;  // none declared
    Get()->DoubleStates = doubles;
  }
};

// Every record handle a FirstCall handed out, so each can be released at the
// end whatever the input did to the arrays that named it.
struct Handles {
  int32_t values[kMaxHandles][cigre::INT_STATE_COUNT];
  int count = 0;
  void Note(const int32_t *ints) {
    if (count < kMaxHandles) std::memcpy(values[count++], ints, sizeof values[0]);
  }
};

int32_t Checked(IEEE_Cigre_DLLInterface_Instance *instance, int32_t result) {
  if (result < 0 || result > 2) std::abort();
  if (instance != nullptr && result == 2 && instance->LastErrorMessage == nullptr) std::abort();
  if (instance != nullptr && result == 1 && instance->LastGeneralMessage == nullptr) std::abort();
  return result;
}

double AnyParameter(FuzzedDataProvider &data, int index) {
  const IEEE_Cigre_DLLInterface_Parameter &p = Model_GetInfo()->ParametersInfo[index];
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return AnyDouble(data);
    case 1: return p.MinValue.Real64_Val;
    case 2: return p.MaxValue.Real64_Val;
    default: return p.DefaultValue.Real64_Val;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The model writes its trace files into the working directory.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarvelo-cigre-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  // Termination messages and the model's identity would flood the log.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  tarvelo::fuzz::ResetProcessWideState();
  static Slot slots[kInstances];
  std::memset(slots, 0, sizeof slots);
  for (Slot &slot : slots) {
    slot.Attach();
    for (int k = 0; k < cigre::kParameterCount; ++k) {
      slot.parameters[k] = Model_GetInfo()->ParametersInfo[k].DefaultValue.Real64_Val;
    }
  }
  Handles handles;
  int steps = 0;
  while (data.remaining_bytes() > 0 && steps < 20000) {
    Slot &slot = slots[data.ConsumeIntegralInRange<int>(0, kInstances - 1)];
    IEEE_Cigre_DLLInterface_Instance *instance = slot.Get();
    switch (data.ConsumeIntegralInRange<int>(0, 14)) {
      case 0: {
        instance->Time = data.ConsumeBool() ? 0.0 : AnyDouble(data);
        int32_t before[cigre::INT_STATE_COUNT];
        std::memcpy(before, slot.ints, sizeof before);
        Checked(instance, Model_FirstCall(instance));
        if (std::memcmp(before, slot.ints, sizeof before) != 0) handles.Note(slot.ints);
        break;
      }
      case 1: Checked(instance, Model_CheckParameters(instance)); break;
      case 2:
        instance->Time = data.ConsumeBool() ? 0.0 : AnyDouble(data);
        Checked(instance, Model_Initialize(instance));
        break;
      case 3:
      case 4: {
        // A run of steps with a few inputs changed.
        const int changes = data.ConsumeIntegralInRange<int>(0, 4);
        for (int k = 0; k < changes; ++k) {
          slot.inputs[data.ConsumeIntegralInRange<int>(0, cigre::kInputPorts - 1)] =
              AnyDouble(data);
        }
        const int repeats = data.ConsumeBool() ? 1 : data.ConsumeIntegralInRange<int>(1, 2000);
        if (data.ConsumeBool()) instance->Time = AnyDouble(data);
        for (int n = 0; n < repeats; ++n, ++steps) {
          Checked(instance, Model_Outputs(instance));
          instance->Time += 50e-6;
        }
        break;
      }
      case 5: Checked(instance, Model_Terminate(instance)); break;
      case 6: Checked(instance, Model_Iterate(instance)); break;
      case 7: {
        const int index = data.ConsumeIntegralInRange<int>(0, cigre::kParameterCount - 1);
        slot.parameters[index] = AnyParameter(data, index);
        break;
      }
      case 8: {
        // A snapshot of another instance handed to this one.
        Slot &from = slots[data.ConsumeIntegralInRange<int>(0, kInstances - 1)];
        std::memcpy(slot.ints, from.ints, sizeof slot.ints);
        std::memcpy(slot.doubles, from.doubles, sizeof slot.doubles);
        break;
      }
      case 9:
        slot.ints[data.ConsumeIntegralInRange<int>(0, cigre::INT_STATE_COUNT - 1)] =
            data.ConsumeIntegral<int32_t>();
        break;
      case 10: {
        // The saved time, the image's header words, or any bytes of it.
        const int word = data.ConsumeIntegralInRange<int>(0, 2);
        if (word == 0) {
          slot.doubles[cigre::kDoubleLastTime] = AnyDouble(data);
        } else if (word == 2) {
          const int count = data.ConsumeIntegralInRange<int>(1, 64);
          auto *image = reinterpret_cast<unsigned char *>(slot.doubles);
          for (int k = 0; k < count; ++k) {
            image[data.ConsumeIntegralInRange<size_t>(0, sizeof slot.doubles - 1)] =
                data.ConsumeIntegral<uint8_t>();
          }
        } else {
          const uint32_t value = data.ConsumeIntegral<uint32_t>();
          std::memcpy(reinterpret_cast<unsigned char *>(slot.doubles + cigre::kDoubleImage) +
                          4 * data.ConsumeIntegralInRange<int>(0, 1),
                      &value, sizeof value);
        }
        break;
      }
      case 11: {
        // A block or array the host did not allocate, for one call.
        void **fields[] = {&instance->ExternalInputs, &instance->ExternalOutputs,
                           &instance->Parameters, reinterpret_cast<void **>(&instance->IntStates),
                           reinterpret_cast<void **>(&instance->DoubleStates)};
        *fields[data.ConsumeIntegralInRange<int>(0, 4)] = nullptr;
        switch (data.ConsumeIntegralInRange<int>(0, 4)) {
          case 0: Checked(instance, Model_FirstCall(instance)); break;
          case 1: Checked(instance, Model_CheckParameters(instance)); break;
          case 2: Checked(instance, Model_Initialize(instance)); break;
          case 3: Checked(instance, Model_Outputs(instance)); break;
          default: Checked(instance, Model_Terminate(instance)); break;
        }
        slot.Attach();
        break;
      }
      case 12:
        const_cast<uint8_T &>(instance->SimTool_EMT_RMS_Mode) = data.ConsumeIntegral<uint8_t>();
        break;
      case 13:
        Checked(nullptr, Model_Outputs(nullptr));
        Checked(nullptr, Model_FirstCall(nullptr));
        break;
      default: Model_PrintInfo(); break;
    }
  }
  // Release every record this input made, whatever became of its arrays.
  for (int k = 0; k < handles.count; ++k) {
    Slot &slot = slots[0];
    std::memcpy(slot.ints, handles.values[k], sizeof slot.ints);
    slot.Attach();
    Model_Terminate(slot.Get());
  }
  return 0;
}
