// The whole state of one controller instance, and the values all instances
// of the process share, as one flat byte image: what a model interface saves
// for a snapshot and restores into a fresh instance, in this process or a
// new one running the same build.
//
// Layout: a marker word and the image's size (two uint32), every block and
// the five task counters in the order of ForEachStatePart, each at the next
// offset its type's alignment allows (the gaps are zero), the two saved
// storage words, then the eight shared values field by field (their record's
// padding bytes are not part of the image). An image at an address aligned
// for its blocks can therefore hold them in place (host/isolated_instance.h).
#ifndef TARVELO_HOST_STATE_IMAGE_H
#define TARVELO_HOST_STATE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame/controller.h"
#include "shared/process_wide_values.h"

namespace tarvelo {

// Visits the controller's blocks and task counters in image order; the
// action receives each pointer field of the record (by reference).
template <typename Controller, typename Action>
constexpr void ForEachStatePart(Controller &c, Action &&action) {
  action(c.measurement);
  action(c.pll);
  action(c.enableFlags);
  action(c.currentControl);
  action(c.modulation);
  action(c.sequenceFilter);
  action(c.dispatch);
  action(c.powerControl);
  action(c.rideThrough);
  action(c.sequencer);
  action(c.protection);
  action(c.auxSequence);
  action(c.phase6);
  action(c.phase20);
  action(c.phase200);
  action(c.phase10000);
  action(c.storageRestored);
}

// Visits the shared values in image order; the action receives the address
// of each field and its size.
template <typename Values, typename Action>
constexpr void ForEachSharedValue(Values &v, Action &&action) {
  action(&v.startupCallCount, sizeof v.startupCallCount);
  action(&v.startupWindowActive, sizeof v.startupWindowActive);
  action(&v.previousRideThroughActive, sizeof v.previousRideThroughActive);
  action(&v.supportSettledCount, sizeof v.supportSettledCount);
  action(&v.supportUnsettledCount, sizeof v.supportUnsettledCount);
  action(&v.supportHold, sizeof v.supportHold);
  action(&v.lastEventLowVoltage, sizeof v.lastEventLowVoltage);
  action(&v.deepSagLatch, sizeof v.deepSagLatch);
}

// The image's marker and size, at its start.
struct StateImageHeader {
  uint32_t magic;
  uint32_t imageBytes;
};

// Visits the blocks and task counters with each one's offset in an image.
template <typename Controller, typename Action>
constexpr void ForEachStatePartAt(Controller &c, Action &&action) {
  size_t offset = sizeof(StateImageHeader);
  ForEachStatePart(c, [&](auto &part) {
    using Part = std::remove_cvref_t<decltype(*part)>;
    static_assert(std::is_trivially_copyable_v<Part>, "state parts are copied as bytes");
    offset = (offset + alignof(Part) - 1) / alignof(Part) * alignof(Part);
    action(part, offset);
    offset += sizeof(Part);
  });
}

// Where the blocks end: the offset after the last part.
constexpr size_t StateImageBlocksEnd() {
  size_t end = 0;
  const ConverterController none{};
  ForEachStatePartAt(none, [&](const auto &part, size_t offset) { end = offset + sizeof *part; });
  return end;
}

// The largest alignment a part needs: an image at an address that is a
// multiple of it can hold every part in place.
constexpr size_t StateImageAlignment() {
  size_t alignment = alignof(StateImageHeader);
  const ConverterController none{};
  ForEachStatePart(none, [&](const auto &part) {
    alignment = alignof(std::remove_cvref_t<decltype(*part)>) > alignment
                    ? alignof(std::remove_cvref_t<decltype(*part)>)
                    : alignment;
  });
  return alignment;
}

constexpr size_t SharedValueBytes() {
  size_t bytes = 0;
  const ProcessWideValues none{};
  ForEachSharedValue(none, [&](const void *, size_t size) { bytes += size; });
  return bytes;
}

// Where the saved storage words and the shared values begin in an image.
inline constexpr size_t kStateImageSavedWordsOffset =
    (StateImageBlocksEnd() + alignof(uint32_t) - 1) / alignof(uint32_t) * alignof(uint32_t);
inline constexpr size_t kStateImageSharedOffset =
    kStateImageSavedWordsOffset + 2 * sizeof(uint32_t);

// Bytes of an image; the same for every instance of one build.
inline constexpr size_t kStateImageBytes = kStateImageSharedOffset + SharedValueBytes();
inline constexpr size_t kStateImageAlignment = StateImageAlignment();

size_t ControllerStateImageSize();

// Writes every block, the task counters, the saved storage words and the
// process-wide values. `image` holds kStateImageBytes bytes.
void SaveControllerState(const ConverterController &controller, unsigned char *image);

// The same without the process-wide values: the library's record is not
// read, and the image's copy of them is left as it is.
void SaveControllerBlocks(const ConverterController &controller, unsigned char *image);

// True when the image was written by this build's SaveControllerState (its
// marker and size; its contents are not checked).
bool IsControllerStateImage(const unsigned char *image);

// Puts a saved image back: the instance continues exactly where the saved one
// was. The process-wide values are overwritten too, so every other instance
// in the process sees them. Returns false, changing nothing, when the image
// was not written by this build's SaveControllerState.
bool RestoreControllerState(ConverterController &controller, const unsigned char *image);

// The same without the process-wide values: the library's record is left as
// it is.
bool RestoreControllerBlocks(ConverterController &controller, const unsigned char *image);

// The image's copy of the process-wide values into a record, and back; the
// one-argument forms use the library's record.
void LoadSharedValues(const unsigned char *image, ProcessWideValues &values);
void StoreSharedValues(const ProcessWideValues &values, unsigned char *image);
void LoadSharedValues(const unsigned char *image);
void StoreSharedValues(unsigned char *image);

}  // namespace tarvelo

#endif  // TARVELO_HOST_STATE_IMAGE_H
