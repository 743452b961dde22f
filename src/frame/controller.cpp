#include "frame/controller.h"

#include <cstdio>
#include <new>

#include "ridethrough/references.h"
#include "tarvelo/parameters.h"

namespace tarvelo {
namespace {

// "执行终止函数" in GBK (code page 936).
constexpr unsigned char kTerminationMessage[] = {0xD6, 0xB4, 0xD0, 0xD0, 0xD6, 0xD5, 0xD6,
                                                 0xB9, 0xBA, 0xAF, 0xCA, 0xFD, '\n'};

template <typename T>
bool Allocate(T *&field) {
  field = new (std::nothrow) T{};  // value-initialised: every byte of a POD is 0
  return field != nullptr;
}

void ReleaseParts(ConverterController &c) {
  delete c.measurement;
  delete c.pll;
  delete c.enableFlags;
  delete c.currentControl;
  delete c.modulation;
  delete c.sequenceFilter;
  delete c.dispatch;
  delete c.powerControl;
  delete c.rideThrough;
  delete c.sequencer;
  delete c.protection;
  delete c.auxSequence;
  delete c.phase6;
  delete c.phase20;
  delete c.phase200;
  delete c.phase10000;
  delete c.storageRestored;
}

bool AllocateParts(ConverterController &c) {
  return Allocate(c.measurement) && Allocate(c.pll) && Allocate(c.enableFlags) &&
         Allocate(c.currentControl) && Allocate(c.modulation) && Allocate(c.sequenceFilter) &&
         Allocate(c.dispatch) && Allocate(c.powerControl) && Allocate(c.rideThrough) &&
         Allocate(c.sequencer) && Allocate(c.protection) && Allocate(c.auxSequence) &&
         Allocate(c.phase6) && Allocate(c.phase20) && Allocate(c.phase200) &&
         Allocate(c.phase10000) && Allocate(c.storageRestored);
}

// Element of the named parameter; a name missing from the table does not
// compile.
consteval int Element(const char *name) {
  const int element = FindParameter(name);
  if (element < 0) throw "no parameter of this name";
  return element;
}

void ApplyParameters(ConverterController &c, const double *parameters) {
  c.currentControl->currentLoopD.kp = parameters[Element("current_loop_d_kp")];
  c.currentControl->currentLoopD.ki = parameters[Element("current_loop_d_ki")];
  c.currentControl->currentLoopQ.kp = parameters[Element("current_loop_q_kp")];
  c.currentControl->currentLoopQ.ki = parameters[Element("current_loop_q_ki")];
  c.powerControl->activePowerLoop.kp = parameters[Element("active_power_loop_kp")];
  c.powerControl->activePowerLoop.ki = parameters[Element("active_power_loop_ki")];
  c.powerControl->reactivePowerLoop.kp = parameters[Element("reactive_power_loop_kp")];
  c.powerControl->reactivePowerLoop.ki = parameters[Element("reactive_power_loop_ki")];
  c.pll->loopController.kp = parameters[Element("pll_kp")];
  c.pll->loopController.ki = parameters[Element("pll_ki")];
  c.rideThrough->lvReactiveGain = parameters[Element("lv_reactive_gain")];
  c.rideThrough->hvReferenceLevel = parameters[Element("hv_reference_level")];
}

// Fixed ride-through settings, written as doubles over the single-precision
// values of the block's own initialisation.
void WriteFixedRideThroughValues(RideThroughBlock &rt) {
  rt.lvEntryLevel = kLvEntryLevel;
  rt.lvReferenceLevel = kLvReferenceLevel;
  rt.lvHysteresis = kLvHysteresis;
  rt.hvReactiveGain = kHvReactiveGain;
  rt.hvEntryLevel = kHvEntryLevel;
  rt.hvHysteresis = kHvHysteresis;
}

}  // namespace

int32_t CreateController(ConverterController **controllerOut, const double *parameters,
                         int32_t storageFlag, const uint32_t *storage) {
  auto *controller = new (std::nothrow) ConverterController{};
  if (controller == nullptr || !AllocateParts(*controller)) {
    if (controller != nullptr) {
      ReleaseParts(*controller);
      delete controller;
    }
    *controllerOut = nullptr;
    return 0;
  }
  *controllerOut = controller;
  InitializeController(*controller);
  ApplyParameters(*controller, parameters);
  WriteFixedRideThroughValues(*controller->rideThrough);
  if (storageFlag == 1) {
    controller->savedStorageWord0 = storage[0];
    controller->savedStorageWord1 = storage[1];
  } else {
    // Nothing was saved: a later step with flag 1 must not overwrite the
    // host's words 0 and 1 with zeros.
    *controller->storageRestored = 1;
  }
  return 0;
}

void InitializeController(ConverterController &c) {
  *c.measurement = MeasurementBlock{};
  InitPllBlock(*c.pll);
  InitCurrentControlBlock(*c.currentControl);
  *c.modulation = ModulationBlock{};
  InitSequencerBlock(*c.sequencer);
  InitSequenceFilterBlock(*c.sequenceFilter);
  InitPowerControlBlock(*c.powerControl);
  InitRideThroughBlock(*c.rideThrough);
  InitAuxSequenceBlock(*c.auxSequence);
  *c.enableFlags = EnableFlags{};
  InitProtectionBlock(*c.protection);
  *c.storageRestored = 0;
}

int32_t ReleaseController(ConverterController *controller) {
  std::fwrite(kTerminationMessage, 1, sizeof kTerminationMessage, stdout);
  std::fflush(stdout);
  DestroyController(controller);
  return 0;
}

void DestroyController(ConverterController *controller) {
  if (controller != nullptr) {
    ReleaseParts(*controller);
    delete controller;
  }
}

}  // namespace tarvelo
