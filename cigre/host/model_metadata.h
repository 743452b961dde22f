/* Reading, printing and checking an IEEE/CIGRE model's Model_Info: what
 * `tarvelo-cigre-host --info/--markdown/--check` print, callable from any
 * tool that has the model open (model_loader.h). */
#ifndef TARVELO_CIGRE_HOST_MODEL_METADATA_H
#define TARVELO_CIGRE_HOST_MODEL_METADATA_H

#include <stddef.h>

#include "ieee_cigre_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of one element of the type, and its alignment in a C struct; 0 for
 * a type the interface does not define. */
size_t CigreDataTypeSize(enum IEEE_Cigre_DLLInterface_DataType type, size_t *alignment);

/* A parameter's default, minimum and maximum, read as its DataType says
 * (NaN for a type other than real64, real32 and int32). */
double CigreParameterDefault(const IEEE_Cigre_DLLInterface_Parameter *p);
double CigreParameterMinimum(const IEEE_Cigre_DLLInterface_Parameter *p);
double CigreParameterMaximum(const IEEE_Cigre_DLLInterface_Parameter *p);

/* The text, or "(null)". */
const char *CigreText(const char *text);

/* The whole metadata, readable, on standard output. */
void PrintCigreModelInfo(const IEEE_Cigre_DLLInterface_Model_Info *info);
/* The ports and parameters as Markdown tables (docs/ieee-cigre.md). */
void PrintCigreModelMarkdown(const IEEE_Cigre_DLLInterface_Model_Info *info);
/* The sanity rules: present strings, C identifiers, unique names, known
 * types, Width >= 1, minimum <= default <= maximum, sample time > 0, EMT
 * mode. Prints each violation and a summary line; 1 when all hold. */
int CheckCigreModelMetadata(const IEEE_Cigre_DLLInterface_Model_Info *info);

#ifdef __cplusplus
}
#endif

#endif
