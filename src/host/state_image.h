// The whole state of one controller instance, and the values all instances
// of the process share, as one flat byte image: what a model interface saves
// for a snapshot and restores into a fresh instance, in this process or a
// new one running the same build.
#ifndef TARVELO_HOST_STATE_IMAGE_H
#define TARVELO_HOST_STATE_IMAGE_H

#include <cstddef>
#include <cstdint>

namespace tarvelo {

struct ConverterController;

// Bytes of an image; the same for every instance of one build.
size_t ControllerStateImageSize();

// Writes every block, the task counters, the saved storage words and the
// process-wide values. `image` holds ControllerStateImageSize() bytes.
void SaveControllerState(const ConverterController &controller, unsigned char *image);

// Puts a saved image back: the instance continues exactly where the saved one
// was. The process-wide values are overwritten too, so every other instance
// in the process sees them. Returns false, changing nothing, when the image
// was not written by this build's SaveControllerState.
bool RestoreControllerState(ConverterController &controller, const unsigned char *image);

}  // namespace tarvelo

#endif  // TARVELO_HOST_STATE_IMAGE_H
