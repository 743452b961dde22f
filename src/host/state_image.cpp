#include "host/state_image.h"

#include <cstring>
#include <type_traits>

#include "frame/controller.h"
#include "shared/process_wide_values.h"

namespace tarvelo {
namespace {

// Marks an image; with the image's size beside it, an image of another
// record layout is refused rather than read into the wrong fields.
constexpr uint32_t kImageMagic = 0x54564C53;  // "TVLS"

template <typename T>
constexpr size_t Bytes() {
  static_assert(std::is_trivially_copyable_v<T>, "state parts are copied as bytes");
  return sizeof(T);
}

struct Layout {
  uint32_t magic;
  uint32_t imageBytes;
};

// Visits every part of the state in one fixed order; Action receives the
// address of each part and its size.
template <typename Controller, typename Action>
void ForEachPart(Controller &c, Action &&action) {
  action(c.measurement, Bytes<MeasurementBlock>());
  action(c.pll, Bytes<PllBlock>());
  action(c.enableFlags, Bytes<EnableFlags>());
  action(c.currentControl, Bytes<CurrentControlBlock>());
  action(c.modulation, Bytes<ModulationBlock>());
  action(c.sequenceFilter, Bytes<SequenceFilterBlock>());
  action(c.dispatch, Bytes<DispatchBlock>());
  action(c.powerControl, Bytes<PowerControlBlock>());
  action(c.rideThrough, Bytes<RideThroughBlock>());
  action(c.sequencer, Bytes<SequencerBlock>());
  action(c.protection, Bytes<ProtectionBlock>());
  action(c.auxSequence, Bytes<AuxSequenceBlock>());
  action(c.phase6, Bytes<int32_t>());
  action(c.phase20, Bytes<int32_t>());
  action(c.phase200, Bytes<int32_t>());
  action(c.phase10000, Bytes<int32_t>());
  action(c.storageRestored, Bytes<int32_t>());
  action(&c.savedStorageWord0, Bytes<uint32_t>());
  action(&c.savedStorageWord1, Bytes<uint32_t>());
}

// The values every instance of the process shares, field by field: the
// record's padding bytes are not part of the image.
template <typename Action>
void ForEachSharedValue(Action &&action) {
  ProcessWideValues &v = processWideValues;
  action(&v.startupCallCount, sizeof v.startupCallCount);
  action(&v.startupWindowActive, sizeof v.startupWindowActive);
  action(&v.previousRideThroughActive, sizeof v.previousRideThroughActive);
  action(&v.supportSettledCount, sizeof v.supportSettledCount);
  action(&v.supportUnsettledCount, sizeof v.supportUnsettledCount);
  action(&v.supportHold, sizeof v.supportHold);
  action(&v.lastEventLowVoltage, sizeof v.lastEventLowVoltage);
  action(&v.deepSagLatch, sizeof v.deepSagLatch);
}

size_t ComputeImageSize() {
  size_t bytes = sizeof(Layout);
  ConverterController none{};
  ForEachPart(none, [&](const void *, size_t size) { bytes += size; });
  ForEachSharedValue([&](const void *, size_t size) { bytes += size; });
  return bytes;
}

}  // namespace

size_t ControllerStateImageSize() {
  static const size_t kImageBytes = ComputeImageSize();
  return kImageBytes;
}

void SaveControllerState(const ConverterController &controller, unsigned char *image) {
  const Layout layout{kImageMagic, static_cast<uint32_t>(ControllerStateImageSize())};
  std::memcpy(image, &layout, sizeof layout);
  unsigned char *at = image + sizeof layout;
  auto copy = [&](const void *part, size_t size) {
    std::memcpy(at, part, size);
    at += size;
  };
  ForEachPart(controller, copy);
  ForEachSharedValue(copy);
}

bool RestoreControllerState(ConverterController &controller, const unsigned char *image) {
  Layout layout;
  std::memcpy(&layout, image, sizeof layout);
  if (layout.magic != kImageMagic || layout.imageBytes != ControllerStateImageSize()) {
    return false;
  }
  const unsigned char *at = image + sizeof layout;
  auto copy = [&](void *part, size_t size) {
    std::memcpy(part, at, size);
    at += size;
  };
  ForEachPart(controller, copy);
  ForEachSharedValue(copy);
  return true;
}

}  // namespace tarvelo
