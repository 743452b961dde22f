/* calling-convention-host: a Windows host written in C and compiled with
 * clang for the MSVC ABI, the conventions a host built with Microsoft's
 * compiler follows, while the DLL comes from GCC (mingw-w64). It loads the
 * DLL, resolves the three entry points by ordinal (1, 2, 3; each must be the
 * export of the same name), calls them through __cdecl pointers and checks
 * around every call that the stack pointer is where it was: a callee that
 * pops its own arguments (__stdcall) or leaves the stack unbalanced is
 * caught at its first call. On 32-bit x86 the MSVC ABI promises only 4-byte
 * stack alignment, so the calls are made at all four 4-byte offsets modulo 16.
 *
 * usage: calling-convention-host INPUT.bin PARAMETERS.bin DLL OUTPUT.bin
 *   INPUT.bin       float64 records of 23 values (time [s], inputs 0..21)
 *   PARAMETERS.bin  the 20 float64 parameters
 *   OUTPUT.bin      22 float64 outputs per record, for comparison with the
 *                   native build
 * Exit status 0 when every call kept the stack pointer, 1 otherwise (at the
 * first call that moved it).
 *
 * No header is included: the few C runtime and Windows functions it uses are
 * declared here, so the program depends on nothing of the GCC toolchain's
 * headers and is compiled by the MSVC ABI's rules alone. */

typedef int int32_t;
typedef unsigned int uint32_t;
#if defined(_WIN64)
typedef unsigned long long uintptr_t;
typedef unsigned long long size_t;
#else
typedef unsigned int uintptr_t;
typedef unsigned int size_t;
#endif

typedef struct File File;
File *__cdecl fopen(const char *path, const char *mode);
size_t __cdecl fread(void *buffer, size_t size, size_t count, File *file);
size_t __cdecl fwrite(const void *buffer, size_t size, size_t count, File *file);
int __cdecl fclose(File *file);
int __cdecl printf(const char *format, ...);
void *__cdecl malloc(size_t bytes);
void __cdecl exit(int status);

__declspec(dllimport) void *__stdcall LoadLibraryA(const char *path);
__declspec(dllimport) void *__stdcall GetProcAddress(void *module, const char *name);
__declspec(dllimport) unsigned long __stdcall GetLastError(void);

/* An object using floating point refers to this symbol in the MSVC ABI. */
int _fltused = 0;

enum { kInputs = 22, kOutputs = 22, kParameters = 20, kStorageWords = 25, kRecord = 23 };

typedef int32_t(__cdecl *InitFunction)(void **instanceOut, int32_t reserved1, int32_t inputCount,
                                       int32_t outputCount, const double *parameters,
                                       const double *inputs, const double *outputs,
                                       int32_t storageFlag, const uint32_t *storage, double time,
                                       double reserved2);
typedef int32_t(__cdecl *StepFunction)(void *instance, int32_t reserved, const double *inputs,
                                       double *outputs, int32_t storageFlag, uint32_t *storage,
                                       double time);
typedef int32_t(__cdecl *TerminateFunction)(void *instance);

#if defined(_WIN64)
#  define READ_STACK_POINTER(value) __asm__ volatile("movq %%rsp, %0" : "=r"(value))
#else
#  define READ_STACK_POINTER(value) __asm__ volatile("movl %%esp, %0" : "=r"(value))
#endif

static long g_calls;
static unsigned g_alignments_seen; /* bit k: a call was made at 4k modulo 16 */

/* A moved stack pointer ends the program at once: the caller's frame can no
 * longer be trusted. */
static void CheckStackPointer(const char *function, uintptr_t before, uintptr_t after) {
  ++g_calls;
  g_alignments_seen |= 1u << ((before & 15u) / 4u);
  if (before != after) {
    printf("FAIL: %s moved the stack pointer by %d bytes (call %ld): not __cdecl\n", function,
           (int)(after - before), g_calls);
    exit(1);
  }
}

static __declspec(noinline) void Step(StepFunction step, void *instance, const double *inputs,
                                      double *outputs, uint32_t *storage, double time) {
  uintptr_t before, after;
  READ_STACK_POINTER(before);
  step(instance, 0, inputs, outputs, 1, storage, time);
  READ_STACK_POINTER(after);
  CheckStackPointer("StepTarveloDLL", before, after);
}

/* Moves the stack by 4 * shift bytes before the call. */
static __declspec(noinline) void StepShifted(unsigned shift, StepFunction step, void *instance,
                                             const double *inputs, double *outputs,
                                             uint32_t *storage, double time) {
#if defined(_WIN64)
  (void)shift; /* the x64 ABI fixes 16-byte alignment at every call */
  Step(step, instance, inputs, outputs, storage, time);
#else
  volatile char *pad = (volatile char *)__builtin_alloca_with_align(4 * shift + 4, 32);
  pad[0] = 0;
  Step(step, instance, inputs, outputs, storage, time);
  pad[0] = 1;
#endif
}

static void *Resolve(void *module, int ordinal, const char *name) {
  void *byOrdinal = GetProcAddress(module, (const char *)(uintptr_t)ordinal);
  void *byName = GetProcAddress(module, name);
  if (byOrdinal == 0 || byOrdinal != byName) {
    printf("FAIL: ordinal %d is not %s\n", ordinal, name);
    return 0;
  }
  return byOrdinal;
}

static void *ReadAll(const char *path, size_t *bytes) {
  File *file = fopen(path, "rb");
  size_t capacity = 1 << 20, n;
  char *data = (char *)malloc(capacity), *grown;
  *bytes = 0;
  if (file == 0 || data == 0) return 0;
  while ((n = fread(data + *bytes, 1, capacity - *bytes, file)) > 0) {
    *bytes += n;
    if (*bytes == capacity) {
      grown = (char *)malloc(2 * capacity);
      if (grown == 0) return 0;
      for (n = 0; n < capacity; ++n) grown[n] = data[n];
      data = grown; /* the old block is left: the program is short-lived */
      capacity *= 2;
    }
  }
  fclose(file);
  return data;
}

int main(int argc, char **argv) {
  size_t recordBytes = 0, parameterBytes = 0, records, k;
  const double *input, *parameters;
  double outputs[kOutputs] = {0};
  uint32_t storage[kStorageWords] = {0};
  void *module, *instance = 0;
  InitFunction init;
  StepFunction step;
  TerminateFunction terminate;
  uintptr_t before, after;
  File *out;

  if (argc != 5) {
    printf("usage: calling-convention-host INPUT.bin PARAMETERS.bin DLL OUTPUT.bin\n");
    return 2;
  }
  input = (const double *)ReadAll(argv[1], &recordBytes);
  parameters = (const double *)ReadAll(argv[2], &parameterBytes);
  records = recordBytes / (kRecord * sizeof(double));
  if (input == 0 || records == 0 || recordBytes % (kRecord * sizeof(double)) != 0 ||
      parameters == 0 || parameterBytes != kParameters * sizeof(double)) {
    printf("FAIL: %s must hold 23-value records and %s 20 parameters\n", argv[1], argv[2]);
    return 1;
  }
  module = LoadLibraryA(argv[3]);
  if (module == 0) {
    printf("FAIL: %s cannot be loaded (error %lu)\n", argv[3], GetLastError());
    return 1;
  }
  init = (InitFunction)Resolve(module, 1, "InitTarveloDLL");
  step = (StepFunction)Resolve(module, 2, "StepTarveloDLL");
  terminate = (TerminateFunction)Resolve(module, 3, "TerminateTarveloDLL");
  if (init == 0 || step == 0 || terminate == 0) return 1;
  out = fopen(argv[4], "wb");
  if (out == 0) {
    printf("FAIL: %s cannot be created\n", argv[4]);
    return 1;
  }

  READ_STACK_POINTER(before);
  init(&instance, 0, kInputs, kOutputs, parameters, input + 1, outputs, 1, storage, input[0], 0.0);
  READ_STACK_POINTER(after);
  CheckStackPointer("InitTarveloDLL", before, after);
  if (instance == 0) {
    printf("FAIL: InitTarveloDLL returned no instance\n");
    return 1;
  }
  for (k = 0; k < records; ++k) {
    const double *record = input + k * kRecord;
    StepShifted((unsigned)(k % 4), step, instance, record + 1, outputs, storage, record[0]);
    fwrite(outputs, sizeof(double), kOutputs, out);
  }
  READ_STACK_POINTER(before);
  terminate(instance);
  READ_STACK_POINTER(after);
  CheckStackPointer("TerminateTarveloDLL", before, after);
  fclose(out);

#if !defined(_WIN64)
  if (g_alignments_seen != 15u) {
    printf("FAIL: the calls covered only stack offsets %#x (bit k: 4k modulo 16)\n",
           g_alignments_seen);
    return 1;
  }
#endif
  printf("%ld calls by ordinal through __cdecl pointers, stack pointer unchanged%s\n", g_calls,
#if defined(_WIN64)
         ""
#else
         ", at stack offsets 0, 4, 8 and 12 modulo 16"
#endif
  );
  return 0;
}
