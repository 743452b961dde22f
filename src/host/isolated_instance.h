// A controller instance that shares nothing with the other instances of its
// process, for the adapters whose hosts run instances side by side and
// snapshot them (the IEEE/CIGRE model, the FMUs).
//
// Its whole state lives in a state image (host/state_image.h) that the
// adapter keeps: an IEEE/CIGRE host's DoubleStates, an FMU instance's own
// memory. The image carries the instance's own copy of the values
// Tarvelo_DLL shares across a process. A step runs on the blocks where they
// lie in the image when the image's address suits their alignment (else on
// blocks of the instance's own, with the image copied in and out), and on
// the instance's copy of the shared values, read from the image into a
// record of the step's own and written back after it: the image is complete
// after every step, wherever the adapter or its host then copies it.
//
// A step touches neither the library's record of shared values nor another
// instance's memory: isolated instances may be stepped from several threads
// at once, each instance from one thread at a time.
#ifndef TARVELO_HOST_ISOLATED_INSTANCE_H
#define TARVELO_HOST_ISOLATED_INSTANCE_H

#include <cstdint>

#include "host/state_image.h"

namespace tarvelo {

struct IsolatedInstance {
  ConverterController view;        // the blocks where they lie in `viewImage`
  const unsigned char *viewImage;  // null while the view points nowhere
  ConverterController *own;        // for an image the view cannot point into
};

// Obtains the instance's own blocks. False when memory is lacking.
bool CreateIsolatedInstance(IsolatedInstance &instance);
void ReleaseIsolatedInstance(IsolatedInstance &instance);
// Releases it after printing the controller's termination message, as
// TerminateTarveloDLL does.
void TerminateIsolatedInstance(IsolatedInstance &instance);

// Writes the state of a fresh controller built from `parameters` (the 20 of
// parameters.h), with the shared values at their load values, into an image
// of kStateImageBytes bytes. False, the image unchanged, when memory is
// lacking. Touches nothing another instance's step uses: it may run while
// one steps.
bool WriteInitialState(const double *parameters, unsigned char *image);

// One controller step on the state in `image`; `storage` is the host storage
// area (TARVELO_STORAGE_WORDS words) whose words 0 and 1 the first step
// writes. False, nothing changed, when the image holds no state of this
// build (see IsControllerStateImage).
bool StepIsolated(IsolatedInstance &instance, unsigned char *image, const double *inputs,
                  double *outputs, uint32_t *storage);

// The outputs the state in `image` shows before its next step. False, the
// outputs unchanged, when the image holds no state of this build. The
// library's record of shared values is not touched.
bool MapIsolatedOutputs(IsolatedInstance &instance, unsigned char *image, double *outputs);

}  // namespace tarvelo

#endif  // TARVELO_HOST_ISOLATED_INSTANCE_H
