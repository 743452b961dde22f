#include "host/isolated_instance.h"

#include <cstring>
#include <new>

#include "frame/scheduler.h"
#include "tarvelo/parameters.h"

namespace tarvelo {
namespace {

// Points the view's blocks at their places in the image, when the image's
// address is aligned for all of them. The bytes are moved onto themselves
// first: memmove begins the blocks' lifetimes in the adapter's or host's
// storage with the values its bytes hold.
bool BindView(IsolatedInstance &instance, unsigned char *image) {
  if (instance.viewImage == image) return true;
  instance.viewImage = nullptr;
  if (reinterpret_cast<uintptr_t>(image) % kStateImageAlignment != 0) return false;
  std::memmove(image, image, kStateImageBytes);
  ForEachStatePartAt(instance.view, [&](auto &part, size_t offset) {
    using Part = std::remove_cvref_t<decltype(*part)>;
    part = std::launder(reinterpret_cast<Part *>(image + offset));
  });
  instance.viewImage = image;
  return true;
}

// The controller whose blocks hold the image's state: the view with the
// image's saved storage words, or the instance's own blocks with the image
// copied in.
ConverterController &Enter(IsolatedInstance &instance, unsigned char *image) {
  if (BindView(instance, image)) {
    std::memcpy(&instance.view.savedStorageWord0, image + kStateImageSavedWordsOffset,
                sizeof(uint32_t));
    std::memcpy(&instance.view.savedStorageWord1,
                image + kStateImageSavedWordsOffset + sizeof(uint32_t), sizeof(uint32_t));
    return instance.view;
  }
  RestoreControllerBlocks(*instance.own, image);
  return *instance.own;
}

}  // namespace

bool CreateIsolatedInstance(IsolatedInstance &instance) {
  instance = IsolatedInstance{};
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  CreateController(&instance.own, kDefaultParameterVector.data(), 1, storage);
  return instance.own != nullptr;
}

void ReleaseIsolatedInstance(IsolatedInstance &instance) {
  DestroyController(instance.own);
  instance = IsolatedInstance{};
}

void TerminateIsolatedInstance(IsolatedInstance &instance) {
  ReleaseController(instance.own);
  instance = IsolatedInstance{};
}

bool WriteInitialState(const double *parameters, unsigned char *image) {
  ConverterController *fresh = nullptr;
  uint32_t storage[TARVELO_STORAGE_WORDS] = {};
  CreateController(&fresh, parameters, 1, storage);
  if (fresh == nullptr) return false;
  SaveControllerBlocks(*fresh, image);
  DestroyController(fresh);
  // The instance's own copy starts where a freshly loaded library's does;
  // the library's record, which another instance may be stepping with, is
  // not read.
  unsigned char *at = image + kStateImageSharedOffset;
  ForEachSharedValue(kProcessWideLoadValues, [&](const void *field, size_t size) {
    std::memcpy(at, field, size);
    at += size;
  });
  return true;
}

bool StepIsolated(IsolatedInstance &instance, unsigned char *image, const double *inputs,
                  double *outputs, uint32_t *storage) {
  if (!IsControllerStateImage(image)) return false;
  ConverterController &controller = Enter(instance, image);
  ProcessWideValues shared{};
  LoadSharedValues(image, shared);
  StepController(controller, shared, inputs, outputs, 1, storage);
  if (&controller == instance.own) SaveControllerBlocks(controller, image);
  StoreSharedValues(shared, image);
  return true;
}

bool MapIsolatedOutputs(IsolatedInstance &instance, unsigned char *image, double *outputs) {
  if (!IsControllerStateImage(image)) return false;
  MapOutputs(Enter(instance, image), outputs);
  return true;
}

}  // namespace tarvelo
