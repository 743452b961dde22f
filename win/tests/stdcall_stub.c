/* A DLL with the controller's three entry points at their names and
 * ordinals, but __stdcall: each pops its own arguments. The
 * calling-convention host must refuse it, which shows its stack pointer
 * check can fail. */
static int instance;

__declspec(dllexport) int __stdcall InitTarveloDLL(void **instanceOut, int reserved1,
                                                   int inputCount, int outputCount,
                                                   const double *parameters, const double *inputs,
                                                   const double *outputs, int storageFlag,
                                                   const unsigned *storage, double time,
                                                   double reserved2) {
  (void)reserved1, (void)inputCount, (void)outputCount, (void)parameters, (void)inputs;
  (void)outputs, (void)storageFlag, (void)storage, (void)time, (void)reserved2;
  *instanceOut = &instance;
  return 0;
}

__declspec(dllexport) int __stdcall StepTarveloDLL(void *instance, int reserved,
                                                   const double *inputs, double *outputs,
                                                   int storageFlag, unsigned *storage,
                                                   double time) {
  (void)instance, (void)reserved, (void)inputs, (void)outputs, (void)storageFlag;
  (void)storage, (void)time;
  return 0;
}

__declspec(dllexport) int __stdcall TerminateTarveloDLL(void *instance) {
  (void)instance;
  return 0;
}
