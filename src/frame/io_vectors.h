// Where the host's input and output arrays meet the blocks.
#ifndef TARVELO_FRAME_IO_VECTORS_H
#define TARVELO_FRAME_IO_VECTORS_H

namespace tarvelo {

struct ConverterController;

void ScaleInputs(ConverterController &controller, const double *inputs);
void MapOutputs(const ConverterController &controller, double *outputs);

}  // namespace tarvelo

#endif
