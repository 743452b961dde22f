/*
 * Saves a controller's whole state into a flat byte image and restores it, using the layout and
 * offsets set out in the header. Saving zeroes everything before the shared-value region and
 * writes the header. It then writes each block at its aligned offset, followed by the two saved
 * storage words. Restoring checks that header first and copies back in the same order. The Blocks
 * forms touch only the controller, and the State forms then copy the process-wide values after the
 * blocks.
 */
#include "host/state_image.h"

#include <cstring>

namespace tarvelo {
namespace {

// Marks an image; with the image's size beside it, an image of another
// record layout is refused rather than read into the wrong fields.
constexpr uint32_t kImageMagic = 0x54564C53;  // "TVLS"

}  // namespace

size_t ControllerStateImageSize() { return kStateImageBytes; }

void SaveControllerState(const ConverterController &controller, unsigned char *image) {
  SaveControllerBlocks(controller, image);
  StoreSharedValues(image);
}

void SaveControllerBlocks(const ConverterController &controller, unsigned char *image) {
  // The gaps between parts are zero: an image is the same bytes wherever it
  // was written.
  std::memset(image, 0, kStateImageSharedOffset);
  // The header's size is this build's kStateImageBytes, so an image whose layout totals a
  // different size fails IsControllerStateImage.
  const StateImageHeader header{kImageMagic, static_cast<uint32_t>(kStateImageBytes)};
  std::memcpy(image, &header, sizeof header);
  ForEachStatePartAt(controller, [&](const auto &part, size_t offset) {
    std::memcpy(image + offset, part, sizeof *part);
  });
  // The saved words start at the first 4-byte-aligned offset after the last part, so they never
  // overlap a block.
  unsigned char *at = image + kStateImageSavedWordsOffset;
  std::memcpy(at, &controller.savedStorageWord0, sizeof(uint32_t));
  std::memcpy(at + sizeof(uint32_t), &controller.savedStorageWord1, sizeof(uint32_t));
}

bool IsControllerStateImage(const unsigned char *image) {
  StateImageHeader header;
  // Copied out rather than read through a cast, because the image need not be aligned for
  // uint32_t.
  std::memcpy(&header, image, sizeof header);
  return header.magic == kImageMagic && header.imageBytes == kStateImageBytes;
}

bool RestoreControllerState(ConverterController &controller, const unsigned char *image) {
  // The shared values are loaded only after the header check passes, so a refused image leaves
  // both the controller and the process-wide record unchanged.
  if (!RestoreControllerBlocks(controller, image)) return false;
  LoadSharedValues(image);
  return true;
}

bool RestoreControllerBlocks(ConverterController &controller, const unsigned char *image) {
  if (!IsControllerStateImage(image)) return false;
  ForEachStatePartAt(controller, [&](auto &part, size_t offset) {
    std::memcpy(part, image + offset, sizeof *part);
  });
  const unsigned char *at = image + kStateImageSavedWordsOffset;
  std::memcpy(&controller.savedStorageWord0, at, sizeof(uint32_t));
  std::memcpy(&controller.savedStorageWord1, at + sizeof(uint32_t), sizeof(uint32_t));
  return true;
}

void LoadSharedValues(const unsigned char *image, ProcessWideValues &values) {
  const unsigned char *at = image + kStateImageSharedOffset;
  // Fields are packed back to back, advancing by each size, so the record's padding never enters
  // the image; StoreSharedValues walks the same order.
  ForEachSharedValue(values, [&](void *field, size_t size) {
    std::memcpy(field, at, size);
    at += size;
  });
}

void StoreSharedValues(const ProcessWideValues &values, unsigned char *image) {
  unsigned char *at = image + kStateImageSharedOffset;
  ForEachSharedValue(values, [&](const void *field, size_t size) {
    std::memcpy(at, field, size);
    at += size;
  });
}

void LoadSharedValues(const unsigned char *image) { LoadSharedValues(image, processWideValues); }

void StoreSharedValues(unsigned char *image) { StoreSharedValues(processWideValues, image); }

}  // namespace tarvelo
