// Drives both FMUs' entry surfaces with whatever the bytes say: every
// function of FMI 2.0 and 3.0 in any order and state, on two instances of
// each version, with any value references, values (not-a-number, infinite,
// out of range), step sizes and communication points, tokens, callbacks,
// log categories, and FMU states saved, restored, serialised, damaged and
// deserialised. The sanitizers report any read or write outside what the
// FMU owns, undefined arithmetic and leaks; nothing is asserted about the
// values.
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fmi2_interface.h"
#include "fmi3_interface.h"
#include "fuzz_support.h"
#include "model_identity.h"

// DECLARE turns each entry of the X-macro lists, given as name, return type and parameter list,
// into an extern "C" prototype, so the fuzzer calls the FMU's exported symbols directly.
#define DECLARE(name, result, parameters) extern "C" result name parameters;
TARVELO_FMI2_FUNCTIONS(DECLARE)
TARVELO_FMI3_CORE_FUNCTIONS(DECLARE)
TARVELO_FMI3_UNSUPPORTED_FUNCTIONS(DECLARE)
#undef DECLARE
#define DECLARE_VALUES(Name, Type)                                                              \
  extern "C" fmi3Status fmi3Get##Name(fmi3Instance, const fmi3ValueReference[], size_t, Type[], \
                                      size_t);                                                  \
  extern "C" fmi3Status fmi3Set##Name(fmi3Instance, const fmi3ValueReference[], size_t,         \
                                      const Type[], size_t);
TARVELO_FMI3_VALUE_TYPES(DECLARE_VALUES)
#undef DECLARE_VALUES

namespace {

using tarvelo::fuzz::AnyDouble;

// AnyReference draws from 0 to kVariables inclusive, so 66 itself can be passed as well as every
// counted variable.
constexpr fmi2ValueReference kVariables = 66;  // time, 22 in, 22 out, 20 parameters, 1 switch

// The message is formatted into a fixed 1024-byte buffer and then dropped. Formatting reads each
// argument the FMU's format names. vsnprintf truncates long text, keeping room for the terminator.
void Logger2(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message,
             ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, message);
  std::vsnprintf(text, sizeof text, message, arguments);
  va_end(arguments);
}

// strlen walks the whole message, so an unterminated or released string is read to its end.
// Storing the length in a volatile keeps the call from being optimised away.
void Logger3(fmi3InstanceEnvironment, fmi3Status, fmi3String, fmi3String message) {
  volatile size_t length = std::strlen(message);
  (void)length;
}

// Half the draws stay within the model's variable range; the other half take any value of the
// type, reaching references far outside the model.
fmi2ValueReference AnyReference(FuzzedDataProvider &data) {
  return data.ConsumeBool() ? data.ConsumeIntegralInRange<fmi2ValueReference>(0, kVariables)
                            : data.ConsumeIntegral<fmi2ValueReference>();
}

// Step sizes: mostly whole multiples of 50 us (a few hundred steps at most,
// so a run stays short), else anything small or not finite.
double AnyStepSize(FuzzedDataProvider &data) {
  // Example: a draw of 7 gives 7 * 50e-6 = 350 us; the largest, 300, gives 15 ms.
  if (data.ConsumeBool()) return data.ConsumeIntegralInRange<int>(1, 300) * 50e-6;
  const double size = AnyDouble(data);
  // Finite sizes above 0.02 s in magnitude become 75 us, which is not a multiple of 50 us. NaN,
  // infinities, zeros, negatives and small values pass through unchanged. For example, 1e300
  // becomes 75e-6, while -0.01 stays.
  return std::isfinite(size) && std::fabs(size) > 0.02 ? 75e-6 : size;
}

// Two slots per FMI version. Each slot holds the handle, the communication time the fuzzer tracks
// for it and the FMU states obtained from it. Handles start null, so any call made before
// instantiation receives a null instance.
struct Instances {
  fmi2Component fmi2[2] = {};
  fmi3Instance fmi3[2] = {};
  double time2[2] = {};
  double time3[2] = {};
  std::vector<void *> states2[2];
  std::vector<void *> states3[2];
};

void Fmi2Operation(FuzzedDataProvider &data, Instances &all, int k,
                   const fmi2CallbackFunctions &cb) {
  fmi2Component &c = all.fmi2[k];
  double &t = all.time2[k];
  std::vector<void *> &states = all.states2[k];
  fmi2ValueReference references[4];
  double reals[4];
  fmi2Boolean booleans[4];
  // Only the first n entries of the argument arrays are filled, and n is the count passed to the
  // FMU. n may be 0.
  const size_t n = data.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t i = 0; i < n; ++i) {
    references[i] = AnyReference(data);
    reals[i] = AnyDouble(data);
    // The range -1 to 2 includes values that are neither fmi2False (0) nor fmi2True (1).
    booleans[i] = data.ConsumeIntegralInRange<int>(-1, 2);
  }
  switch (data.ConsumeIntegralInRange<int>(0, 21)) {
    // Saved states are released through the instance before the instance itself is freed. When no
    // instance exists, the states go back to the C library directly. The slot is then instantiated
    // again.
    case 0: {
      for (void *&s : states) {
        if (c != nullptr)
          fmi2FreeFMUstate(c, &s);
        else
          std::free(s);  // allocated with the C library's calloc
      }
      states.clear();
      fmi2FreeInstance(c);
      const std::string name = data.ConsumeBool() ? "fuzz" : data.ConsumeRandomLengthString(8);
      // Half the time the token matches the model's GUID, so instantiation can succeed; otherwise
      // it is up to 40 random bytes.
      const std::string token =
          data.ConsumeBool() ? tarvelo::fmi::kFmi2Guid : data.ConsumeRandomLengthString(40);
      fmi2CallbackFunctions variant = cb;
      // 0 keeps all callbacks, 1 drops allocateMemory, 2 drops both memory callbacks and 3 drops
      // the logger. Separately, the whole callback struct is passed as null half the time.
      const int which = data.ConsumeIntegralInRange<int>(0, 3);
      if (which == 1) variant.allocateMemory = nullptr;
      if (which == 2) variant.allocateMemory = nullptr, variant.freeMemory = nullptr;
      if (which == 3) variant.logger = nullptr;
      c = fmi2Instantiate(name.c_str(), data.ConsumeBool() ? fmi2CoSimulation : fmi2ModelExchange,
                          token.c_str(), nullptr, data.ConsumeBool() ? &variant : nullptr,
                          fmi2False, data.ConsumeBool());
      // The clock restarts even when instantiation fails and c is null.
      t = 0.0;
      break;
    }
    case 1:
      // The tolerance is not defined; the start time is 0 or any double, and the stop time may be
      // flagged as defined with any value.
      fmi2SetupExperiment(c, fmi2False, 0.0, data.ConsumeBool() ? 0.0 : AnyDouble(data),
                          data.ConsumeBool(), AnyDouble(data));
      break;
    case 2: fmi2EnterInitializationMode(c); break;
    case 3: fmi2ExitInitializationMode(c); break;
    case 4: fmi2SetReal(c, references, n, reals); break;
    case 5: fmi2GetReal(c, references, n, reals); break;
    case 6: fmi2SetBoolean(c, references, n, booleans); break;
    case 7: fmi2GetBoolean(c, references, n, booleans); break;
    case 8: {
      const double h = AnyStepSize(data);
      // The step starts either at the tracked time, giving in-order steps, or at any double.
      const double point = data.ConsumeBool() ? t : AnyDouble(data);
      // The clock advances only on fmi2OK. Example: t = 0 and h = 350e-6 give t = 0.00035.
      if (fmi2DoStep(c, point, h, fmi2True) == fmi2OK) t = point + h;
      break;
    }
    case 9: fmi2Terminate(c); break;
    case 10:
      fmi2Reset(c);
      t = 0.0;
      break;
    case 11: {
      // Passing null asks the FMU for a new state; passing the last saved state asks it to update
      // that state in place, as FMI 2 defines. A pointer equal to the last entry is not pushed
      // again.
      void *state = states.empty() || data.ConsumeBool() ? nullptr : states.back();
      if (fmi2GetFMUstate(c, &state) == fmi2OK && (states.empty() || state != states.back()))
        states.push_back(state);
      break;
    }
    case 12:
      if (!states.empty())
        fmi2SetFMUstate(c, states[data.ConsumeIntegralInRange<size_t>(0, states.size() - 1)]);
      break;
    case 13:
      if (!states.empty()) {
        fmi2FreeFMUstate(c, &states.back());
        // An entry is removed only if the FMU nulled it. A state the FMU did not release stays
        // listed for the teardown.
        if (states.back() == nullptr) states.pop_back();
      }
      break;
    case 14:
      if (!states.empty()) {
        size_t size = 0;
        // The size query and serialisation must both succeed before any bytes are damaged.
        if (fmi2SerializedFMUstateSize(c, states.back(), &size) != fmi2OK) break;
        std::vector<fmi2Byte> bytes(size);
        if (fmi2SerializeFMUstate(c, states.back(), bytes.data(), size) != fmi2OK) break;
        // Damage some bytes, or cut the image short.
        const int damage = data.ConsumeIntegralInRange<int>(0, 3);
        for (int i = 0; i < damage && !bytes.empty(); ++i)
          bytes[data.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] ^=
              data.ConsumeIntegral<char>();
        if (data.ConsumeBool()) bytes.resize(data.ConsumeIntegralInRange<size_t>(0, bytes.size()));
        void *state = nullptr;
        // Deserialised states join the list so that later cases and the teardown free them.
        if (fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &state) == fmi2OK)
          states.push_back(state);
      }
      break;
    case 15: {
      const std::string category = data.ConsumeRandomLengthString(20);
      const fmi2String categories[2] = {"logStatusError", category.c_str()};
      // A count of 0 passes no categories, 1 passes only the fixed name and 2 adds the random
      // string.
      fmi2SetDebugLogging(c, data.ConsumeBool(), data.ConsumeIntegralInRange<size_t>(0, 2),
                          categories);
      break;
    }
    case 16: {
      fmi2Status status;
      fmi2Real real;
      fmi2Integer integer;
      fmi2Boolean boolean;
      fmi2String string;
      // The values 0 to 3 cover the four FMI 2 status kinds, from fmi2DoStepStatus to
      // fmi2Terminated.
      const auto kind = static_cast<fmi2StatusKind>(data.ConsumeIntegralInRange<int>(0, 3));
      fmi2GetStatus(c, kind, &status);
      fmi2GetRealStatus(c, kind, &real);
      fmi2GetIntegerStatus(c, kind, &integer);
      fmi2GetBooleanStatus(c, kind, &boolean);
      fmi2GetStringStatus(c, kind, &string);
      break;
    }
    case 17: {
      fmi2Integer integers[4] = {};
      fmi2String strings[4] = {"a", "b", "c", "d"};
      fmi2SetInteger(c, references, n, integers);
      fmi2GetInteger(c, references, n, integers);
      fmi2SetString(c, references, n, strings);
      fmi2GetString(c, references, n, strings);
      break;
    }
    case 18: {
      // Each call uses derivative order 1. The same reals array serves as both input and output,
      // and in the directional derivative as both seed and result.
      fmi2Integer orders[4] = {1, 1, 1, 1};
      fmi2CancelStep(c);
      fmi2SetRealInputDerivatives(c, references, n, orders, reals);
      fmi2GetRealOutputDerivatives(c, references, n, orders, reals);
      fmi2GetDirectionalDerivative(c, references, n, references, n, reals, reals);
      break;
    }
    // Null arrays are passed with a count n that may be nonzero.
    case 19: fmi2GetReal(c, nullptr, n, nullptr); break;
    case 20: fmi2SetReal(c, references, n, nullptr); break;
    // Only draw 21 reaches here. One fixed-size step follows each change to an input between 1 and
    // 22; 400 steps cover 20 ms. The loop stops at the first step that does not return fmi2OK.
    default: {
      // A run of single steps with inputs changing, so the slower tasks run.
      const int steps = data.ConsumeIntegralInRange<int>(1, 400);
      for (int i = 0; i < steps; ++i) {
        const fmi2ValueReference input = data.ConsumeIntegralInRange<fmi2ValueReference>(1, 22);
        const double value = AnyDouble(data);
        fmi2SetReal(c, &input, 1, &value);
        if (fmi2DoStep(c, t, 50e-6, fmi2True) != fmi2OK) break;
        t += 50e-6;
      }
    }
  }
}

void Fmi3Operation(FuzzedDataProvider &data, Instances &all, int k) {
  fmi3Instance &c = all.fmi3[k];
  double &t = all.time3[k];
  std::vector<void *> &states = all.states3[k];
  fmi3ValueReference references[4];
  double reals[4];
  bool booleans[4];
  const size_t n = data.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t i = 0; i < n; ++i) {
    references[i] = AnyReference(data);
    reals[i] = AnyDouble(data);
    booleans[i] = data.ConsumeBool();
  }
  // Half the time the array length differs from the reference count, so the FMU receives
  // mismatched lengths.
  const size_t nValues = data.ConsumeBool() ? n : data.ConsumeIntegralInRange<size_t>(0, 4);
  // These are DoStep's outputs: event handling needed, terminate simulation and early return. They
  // are never read.
  bool flags[4];
  switch (data.ConsumeIntegralInRange<int>(0, 17)) {
    case 0: {
      for (void *&s : states) {
        if (c != nullptr)
          fmi3FreeFMUState(c, &s);
        else
          std::free(s);
      }
      states.clear();
      fmi3FreeInstance(c);
      const std::string token = data.ConsumeBool() ? tarvelo::fmi::kFmi3InstantiationToken
                                                   : data.ConsumeRandomLengthString(40);
      const std::string name = data.ConsumeBool() ? "fuzz" : data.ConsumeRandomLengthString(8);
      // eventModeUsed is true only when both draws are true, one time in four. The second draw is
      // not consumed when the first is false.
      c = fmi3InstantiateCoSimulation(name.c_str(), token.c_str(), nullptr, false,
                                      data.ConsumeBool(), data.ConsumeBool() && data.ConsumeBool(),
                                      data.ConsumeBool(), nullptr, data.ConsumeBool() ? 0 : 1,
                                      nullptr, data.ConsumeBool() ? Logger3 : nullptr, nullptr);
      t = 0.0;
      break;
    }
    case 1:
      fmi3EnterInitializationMode(c, false, 0.0, data.ConsumeBool() ? 0.0 : AnyDouble(data),
                                  data.ConsumeBool(), AnyDouble(data));
      break;
    case 2: fmi3ExitInitializationMode(c); break;
    case 3: fmi3SetFloat64(c, references, n, reals, nValues); break;
    case 4: fmi3GetFloat64(c, references, n, reals, nValues); break;
    case 5: fmi3SetBoolean(c, references, n, booleans, nValues); break;
    case 6: fmi3GetBoolean(c, references, n, booleans, nValues); break;
    case 7: {
      const double h = AnyStepSize(data);
      const double point = data.ConsumeBool() ? t : AnyDouble(data);
      double last = 0.0;
      // The clock takes the FMU's reported last successful time rather than point + h, so early
      // returns are tracked.
      if (fmi3DoStep(c, point, h, true, &flags[0], &flags[1], &flags[2], &last) == fmi3OK) t = last;
      break;
    }
    case 8: fmi3Terminate(c); break;
    case 9:
      fmi3Reset(c);
      t = 0.0;
      break;
    case 10: {
      // This follows the same in-place update rule as the FMI 2 state request.
      void *state = states.empty() || data.ConsumeBool() ? nullptr : states.back();
      if (fmi3GetFMUState(c, &state) == fmi3OK && (states.empty() || state != states.back()))
        states.push_back(state);
      break;
    }
    case 11:
      if (!states.empty())
        fmi3SetFMUState(c, states[data.ConsumeIntegralInRange<size_t>(0, states.size() - 1)]);
      break;
    case 12:
      if (!states.empty()) {
        fmi3FreeFMUState(c, &states.back());
        if (states.back() == nullptr) states.pop_back();
      }
      break;
    case 13:
      if (!states.empty()) {
        size_t size = 0;
        if (fmi3SerializedFMUStateSize(c, states.back(), &size) != fmi3OK) break;
        std::vector<fmi3Byte> bytes(size);
        if (fmi3SerializeFMUState(c, states.back(), bytes.data(), size) != fmi3OK) break;
        const int damage = data.ConsumeIntegralInRange<int>(0, 3);
        for (int i = 0; i < damage && !bytes.empty(); ++i)
          bytes[data.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] ^=
              data.ConsumeIntegral<uint8_t>();
        if (data.ConsumeBool()) bytes.resize(data.ConsumeIntegralInRange<size_t>(0, bytes.size()));
        void *state = nullptr;
        if (fmi3DeserializeFMUState(c, bytes.data(), bytes.size(), &state) == fmi3OK)
          states.push_back(state);
      }
      break;
    case 14: {
      int32_t ints[4] = {};
      fmi3GetInt32(c, references, n, ints, nValues);
      fmi3SetInt32(c, references, n, ints, nValues);
      fmi3String strings[4] = {"a", "b", "c", "d"};
      fmi3SetString(c, references, n, strings, nValues);
      // Step and event mode are entered without regard to the instance's current state.
      fmi3EnterStepMode(c);
      fmi3EnterEventMode(c);
      fmi3Int32 orders[4] = {1, 1, 1, 1};
      fmi3GetOutputDerivatives(c, references, n, orders, reals, nValues);
      break;
    }
    case 15: {
      const std::string category = data.ConsumeRandomLengthString(20);
      const fmi3String categories[2] = {"logEvents", category.c_str()};
      fmi3SetDebugLogging(c, data.ConsumeBool(), data.ConsumeIntegralInRange<size_t>(0, 2),
                          categories);
      break;
    }
    // Event handling and last successful time are passed as null, and the clock is not advanced.
    case 16: fmi3DoStep(c, t, 50e-6, true, nullptr, &flags[1], &flags[2], nullptr); break;
    // Only draw 17 reaches here. Here t follows the reported last successful time.
    default: {
      const int steps = data.ConsumeIntegralInRange<int>(1, 400);
      for (int i = 0; i < steps; ++i) {
        const fmi3ValueReference input = data.ConsumeIntegralInRange<fmi3ValueReference>(1, 22);
        const double value = AnyDouble(data);
        fmi3SetFloat64(c, &input, 1, &value, 1);
        double last = 0.0;
        if (fmi3DoStep(c, t, 50e-6, true, &flags[0], &flags[1], &flags[2], &last) != fmi3OK) break;
        t = last;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Trace files, when a run turns them on, go into the working directory.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarvelo-fmi-fuzz-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, which is why the writable buffer is passed. If either
  // the directory or the change into it fails, the run aborts.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  // calloc serves as allocateMemory, whose element-count and size parameters it matches. The
  // step-finished callback and the environment are null.
  const fmi2CallbackFunctions callbacks = {Logger2, std::calloc, std::free, nullptr, nullptr};
  Instances all;
  // Each pass consumes at least the byte that picks the slot, so the loop ends once the input is
  // used up.
  while (data.remaining_bytes() > 0) {
    const int k = data.ConsumeIntegralInRange<int>(0, 1);
    if (data.ConsumeBool())
      Fmi2Operation(data, all, k, callbacks);
    else
      Fmi3Operation(data, all, k);
  }
  // The teardown releases states before instances, with the same fallback to std::free when no
  // instance exists.
  for (int k = 0; k < 2; ++k) {
    for (void *&s : all.states2[k]) {
      if (all.fmi2[k] != nullptr)
        fmi2FreeFMUstate(all.fmi2[k], &s);
      else
        std::free(s);  // the FMU allocated it with the C library's calloc
    }
    for (void *&s : all.states3[k]) {
      if (all.fmi3[k] != nullptr)
        fmi3FreeFMUState(all.fmi3[k], &s);
      else
        std::free(s);
    }
    fmi2FreeInstance(all.fmi2[k]);
    fmi3FreeInstance(all.fmi3[k]);
  }
  return 0;
}
