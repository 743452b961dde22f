// Model_Info, built at compile time from the signal and parameter tables:
// the port and parameter descriptors cannot drift from the names, units and
// ranges every other tool reads.
#include <cstdio>
#include <utility>

#include "model_tables.h"
#include "tarvelo_cigre.h"

#ifndef TARVELO_VERSION
#  error "TARVELO_VERSION (the project version) must be defined by the build"
#endif
#ifndef TARVELO_CIGRE_MODEL_DATE
#  error "TARVELO_CIGRE_MODEL_DATE must be defined by the build"
#endif

namespace tarvelo::cigre {
namespace {

// A string assembled at compile time, stored in the library's constants.
struct Text {
  char chars[320] = {};
  int length = 0;

  constexpr Text &Append(const char *text) {
    while (*text != '\0') {
      if (length + 1 >= static_cast<int>(sizeof chars)) throw "text too long";
      chars[length++] = *text++;
    }
    return *this;
  }
  constexpr Text &Append(long long whole) {
    char digits[24] = {};
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole > 0);
    char reversed[24] = {};
    for (int k = 0; k < count; ++k) reversed[k] = digits[count - 1 - k];
    return Append(reversed);
  }
};

// A scaled input carries the quantity in units of `scale` times its unit:
// the grid voltages arrive as volts / 2000, so their unit reads "2000 V".
constexpr long long WholeScale(const SignalInfo &signal) {
  const auto whole = static_cast<long long>(signal.scale);
  if (static_cast<double>(whole) != signal.scale || whole < 1) throw "scale is not a whole number";
  return whole;
}

constexpr Text PortUnit(const SignalInfo &signal) {
  Text text;
  if (signal.scale != 1.0) text.Append(WholeScale(signal)).Append(" ");
  return text.Append(signal.unit);
}

constexpr Text PortDescription(const SignalInfo &signal) {
  Text text;
  text.Append(signal.description);
  if (signal.scale != 1.0) {
    text.Append(" (port value = ")
        .Append(signal.unit)
        .Append(" / ")
        .Append(WholeScale(signal))
        .Append(")");
  }
  return text;
}

template <const auto &Table, size_t Index>
inline constexpr Text kUnit = PortUnit(Table[Index]);
template <const auto &Table, size_t Index>
inline constexpr Text kDescription = PortDescription(Table[Index]);

template <const auto &Table, size_t Index>
constexpr IEEE_Cigre_DLLInterface_Signal Port() {
  return {Table[Index].name, kDescription<Table, Index>.chars, kUnit<Table, Index>.chars,
          IEEE_Cigre_DLLInterface_DataType_real64_T, 1};
}

template <const auto &Table, size_t... Index>
constexpr std::array<IEEE_Cigre_DLLInterface_Signal, sizeof...(Index)> Ports(
    std::index_sequence<Index...>) {
  return {Port<Table, Index>()...};
}

constexpr AdapterParameter Row(size_t index) {
  if (index == static_cast<size_t>(kTraceFilesParameter)) return kTraceFiles;
  const ParameterInfo &p = kParameters[index];
  return {p.name, p.unit, p.group, p.defaultValue, p.minimum, p.maximum, p.description};
}

// Every parameter is fixed at t = 0: the controller copies its parameter
// vector into its blocks when the instance is built (Model_Initialize) and
// never reads it again, so a later change would have no effect.
constexpr IEEE_Cigre_DLLInterface_Parameter Parameter(size_t index) {
  const AdapterParameter row = Row(index);
  return {row.name,
          row.group,
          row.description,
          row.unit,
          IEEE_Cigre_DLLInterface_DataType_real64_T,
          1,
          {.Real64_Val = row.defaultValue},
          {.Real64_Val = row.minimum},
          {.Real64_Val = row.maximum}};
}

template <size_t... Index>
constexpr std::array<IEEE_Cigre_DLLInterface_Parameter, sizeof...(Index)> Parameters(
    std::index_sequence<Index...>) {
  return {Parameter(Index)...};
}

constexpr auto kInputPortsInfo = Ports<kInputSignals>(std::make_index_sequence<kInputPorts>());
constexpr auto kOutputPortsInfo = Ports<kOutputSignals>(std::make_index_sequence<kOutputPorts>());
constexpr auto kParametersInfo = Parameters(std::make_index_sequence<kParameterCount>());

constexpr IEEE_Cigre_DLLInterface_Model_Info kModelInfo{
    {2, 0, 0, 0},
    "Tarvelo",
    TARVELO_VERSION,
    "Control of a three-phase grid-connected converter, 690 V line to line, 1725 kW: "
    "start-up and synchronisation, grid connection, active and reactive power control, "
    "voltage ride-through and grid protection",
    "The controller of Tarvelo_DLL behind the IEEE/CIGRE DLL interface: one Model_Outputs "
    "call is one 50 us controller step, with the same outputs bit for bit. Inputs are "
    "scaled as their units say (grid voltages in units of 2000 V). The whole state lives "
    "in the DoubleStates and IntStates arrays, so snapshots continue exactly.",
    TARVELO_CIGRE_MODEL_DATE,
    "Tarvelo project",
    TARVELO_CIGRE_MODEL_DATE,
    "Tarvelo project",
    "IEEE/CIGRE DLL interface",
    TARVELO_VERSION ": first release as an IEEE/CIGRE DLL model",
    kSampleTime,
    1,  // EMT only
    kInputPorts,
    kInputPortsInfo.data(),
    kOutputPorts,
    kOutputPortsInfo.data(),
    kParameterCount,
    kParametersInfo.data(),
    INT_STATE_COUNT,
    0,
    kDoubleStateCount};

}  // namespace
}  // namespace tarvelo::cigre

extern "C" {

TARVELO_CIGRE_API const IEEE_Cigre_DLLInterface_Model_Info *IEEE_CIGRE_CALL Model_GetInfo(void) {
  return &tarvelo::cigre::kModelInfo;
}

TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL Model_PrintInfo(void) {
  // Hosts may call this once per instance; the identity is printed once per
  // process.
  static bool printed = false;
  if (printed) return IEEE_Cigre_DLLInterface_Return_OK;
  printed = true;
  const IEEE_Cigre_DLLInterface_Model_Info &info = tarvelo::cigre::kModelInfo;
  std::printf(
      "%s %s (%s), IEEE/CIGRE DLL model, EMT, step %g s, %d inputs, %d outputs, "
      "%d parameters\n",
      info.ModelName, info.ModelVersion, info.ModelCreated, info.FixedStepBaseSampleTime,
      info.NumInputPorts, info.NumOutputPorts, info.NumParameters);
  std::fflush(stdout);
  return IEEE_Cigre_DLLInterface_Return_OK;
}

}  // extern "C"
