/* Tarvelo_CIGRE: the controller as an IEEE/CIGRE DLL (API V2) model. The
 * eight functions every host resolves by name, C linkage, cdecl. */
#ifndef TARVELO_CIGRE_TARVELO_CIGRE_H
#define TARVELO_CIGRE_TARVELO_CIGRE_H

#include "ieee_cigre_interface.h"

#if defined(_WIN32)
#  define TARVELO_CIGRE_API __declspec(dllexport)
#else
#  define TARVELO_CIGRE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

TARVELO_CIGRE_API const IEEE_Cigre_DLLInterface_Model_Info *IEEE_CIGRE_CALL Model_GetInfo(void);
TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL Model_PrintInfo(void);
TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_FirstCall(IEEE_Cigre_DLLInterface_Instance *instance);
TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_CheckParameters(IEEE_Cigre_DLLInterface_Instance *instance);
TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_Initialize(IEEE_Cigre_DLLInterface_Instance *instance);
TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL Model_Outputs(IEEE_Cigre_DLLInterface_Instance *instance);
TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL Model_Iterate(IEEE_Cigre_DLLInterface_Instance *instance);
TARVELO_CIGRE_API int32_T IEEE_CIGRE_CALL
Model_Terminate(IEEE_Cigre_DLLInterface_Instance *instance);

#ifdef __cplusplus
}
#endif

#endif /* TARVELO_CIGRE_TARVELO_CIGRE_H */
