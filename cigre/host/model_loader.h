/* The IEEE/CIGRE model library opened through the one host loader, for hosts
 * written in C: the eight exports resolved by name. */
#ifndef TARVELO_CIGRE_HOST_MODEL_LOADER_H
#define TARVELO_CIGRE_HOST_MODEL_LOADER_H

#include <stddef.h>

#include "ieee_cigre_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CigreModel {
  void *library; /* the loader's handle */
  Model_GetInfo_Function getInfo;
  Model_PrintInfo_Function printInfo;
  Model_Instance_Function firstCall;
  Model_Instance_Function checkParameters;
  Model_Instance_Function initialize;
  Model_Instance_Function outputs;
  Model_Instance_Function iterate;
  Model_Instance_Function terminate;
} CigreModel;

/* Opens the library and resolves all eight exports. On failure returns 0,
 * writes the loader's cause or the missing export into error and leaves
 * nothing loaded. */
int OpenCigreModel(const char *path, CigreModel *model, char *error, size_t errorSize);
void CloseCigreModel(CigreModel *model);

/* The library's file name next to the running program. */
void DefaultCigreModelPath(char *path, size_t size);

#ifdef __cplusplus
}
#endif

#endif
