/* tarvelo-cigre-host: a plain C host of IEEE/CIGRE DLL models, written the
 * way an EMT tool drives one, for testing Tarvelo_CIGRE.
 *
 *   tarvelo-cigre-host [--library PATH] --info         the model's metadata
 *   tarvelo-cigre-host [--library PATH] --markdown     its ports and parameters as tables
 *   tarvelo-cigre-host [--library PATH] --check        the metadata's sanity rules
 *   tarvelo-cigre-host [--library PATH] --run INPUT.bin -o OUTPUT.bin
 *        [--set NAME=VALUE]... [--snapshot-at STEP SNAPSHOT] [--from SNAPSHOT]
 *        [--print-info]
 *
 * --run replays an input sequence: little-endian float64 records of the time
 * and one value per input element. The host lays the input, output and
 * parameter blocks out as C structs from the port and parameter descriptors
 * (respecting DataType and Width), copies the defaults into the parameter
 * block, then runs FirstCall, CheckParameters and Initialize at the first
 * record's time and Outputs once per record, and writes the outputs of every
 * step as float64 values (one per output element) to OUTPUT.bin. A guard
 * area follows every block it allocates and is checked after every call.
 * --snapshot-at saves a copy of the state arrays before the given step;
 * --from starts a new run from such a copy at that step (FirstCall and
 * CheckParameters, no Initialize), writing outputs from that step on.
 * Exit status: 0 done, 1 the model reported an error or broke a rule, 2 usage.
 */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ieee_cigre_interface.h"
#include "model_loader.h"
#include "model_metadata.h"

enum { GUARD_BYTES = 64, GUARD_BYTE = 0xA5, MAX_SETS = 64 };

/* ---- blocks with guard areas ---- */

typedef struct Block {
  unsigned char *bytes;
  size_t size; /* bytes the model may touch */
  const char *name;
} Block;

static int AllocateBlock(Block *block, size_t size, const char *name) {
  block->bytes = (unsigned char *)calloc(1, size + GUARD_BYTES);
  block->size = size;
  block->name = name;
  if (block->bytes == NULL) return 0;
  memset(block->bytes + size, GUARD_BYTE, GUARD_BYTES);
  return 1;
}

static int GuardIntact(const Block *block) {
  for (size_t k = 0; k < GUARD_BYTES; ++k) {
    if (block->bytes[block->size + k] != GUARD_BYTE) {
      fprintf(stderr,
              "FAIL: the model wrote past the end of the %s block (%zu bytes), at byte %zu\n",
              block->name, block->size, block->size + k);
      return 0;
    }
  }
  return 1;
}

/* ---- layout of a block as the C struct of its ports ---- */

typedef struct Layout {
  int count;
  size_t *offsets;
  size_t size;
} Layout;

/* Offsets of the members of a struct holding the given ports in order. */
static int LayOutPorts(const IEEE_Cigre_DLLInterface_Signal *ports, int count, Layout *layout) {
  size_t at = 0, largest = 1;
  layout->count = count;
  layout->offsets = (size_t *)calloc((size_t)count + 1, sizeof(size_t));
  if (layout->offsets == NULL) return 0;
  for (int k = 0; k < count; ++k) {
    size_t alignment;
    const size_t size = CigreDataTypeSize(ports[k].DataType, &alignment);
    if (size == 0 || ports[k].Width < 1) {
      fprintf(stderr, "FAIL: port %s has data type %d and width %d\n", ports[k].Name,
              (int)ports[k].DataType, (int)ports[k].Width);
      return 0;
    }
    at = (at + alignment - 1) / alignment * alignment;
    layout->offsets[k] = at;
    at += size * (size_t)ports[k].Width;
    if (alignment > largest) largest = alignment;
  }
  layout->size = (at + largest - 1) / largest * largest;
  return 1;
}

static int LayOutParameters(const IEEE_Cigre_DLLInterface_Parameter *parameters, int count,
                            Layout *layout) {
  size_t at = 0, largest = 1;
  layout->count = count;
  layout->offsets = (size_t *)calloc((size_t)count + 1, sizeof(size_t));
  if (layout->offsets == NULL) return 0;
  for (int k = 0; k < count; ++k) {
    size_t alignment;
    const size_t size = CigreDataTypeSize(parameters[k].DataType, &alignment);
    if (size == 0) return 0;
    at = (at + alignment - 1) / alignment * alignment;
    layout->offsets[k] = at;
    at += size;
    if (alignment > largest) largest = alignment;
  }
  layout->size = (at + largest - 1) / largest * largest;
  return 1;
}

/* Stores a value into a member of the given type; reads one back. */
static void StoreValue(unsigned char *at, enum IEEE_Cigre_DLLInterface_DataType type,
                       double value) {
  switch (type) {
    case IEEE_Cigre_DLLInterface_DataType_real64_T: memcpy(at, &value, 8); break;
    case IEEE_Cigre_DLLInterface_DataType_real32_T: {
      float v = (float)value;
      memcpy(at, &v, 4);
      break;
    }
    case IEEE_Cigre_DLLInterface_DataType_int32_T: {
      int32_T v = (int32_T)value;
      memcpy(at, &v, 4);
      break;
    }
    default: break;
  }
}

static double LoadValue(const unsigned char *at, enum IEEE_Cigre_DLLInterface_DataType type) {
  switch (type) {
    case IEEE_Cigre_DLLInterface_DataType_real64_T: {
      double v;
      memcpy(&v, at, 8);
      return v;
    }
    case IEEE_Cigre_DLLInterface_DataType_real32_T: {
      float v;
      memcpy(&v, at, 4);
      return v;
    }
    case IEEE_Cigre_DLLInterface_DataType_int32_T: {
      int32_T v;
      memcpy(&v, at, 4);
      return v;
    }
    default: return NAN;
  }
}

/* ---- a run ---- */

typedef struct Run {
  const CigreModel *model;
  const IEEE_Cigre_DLLInterface_Model_Info *info;
  IEEE_Cigre_DLLInterface_Instance *instance;
  Block instanceBlock, inputs, outputs, parameters, ints, floats, doubles;
  Layout inputLayout, outputLayout, parameterLayout;
} Run;

static int AllGuardsIntact(const Run *run) {
  const Block *blocks[] = {&run->instanceBlock, &run->inputs, &run->outputs, &run->parameters,
                           &run->ints,          &run->floats, &run->doubles};
  int ok = 1;
  for (size_t k = 0; k < sizeof blocks / sizeof blocks[0]; ++k) ok &= GuardIntact(blocks[k]);
  return ok;
}

/* Calls one instance function, prints its message, checks the guards.
 * Returns 0 when the run must stop. */
static int Call(Run *run, Model_Instance_Function function, const char *name) {
  const int32_T result = function(run->instance);
  if (result == IEEE_Cigre_DLLInterface_Return_Message) {
    fprintf(stderr, "[%s] %s\n", name, CigreText(run->instance->LastGeneralMessage));
  } else if (result == IEEE_Cigre_DLLInterface_Return_Error) {
    fprintf(stderr, "[%s] error: %s\n", name, CigreText(run->instance->LastErrorMessage));
  } else if (result != IEEE_Cigre_DLLInterface_Return_OK) {
    fprintf(stderr, "%s returned %d\n", name, (int)result);
  }
  const int guards = AllGuardsIntact(run);
  return guards && (result == IEEE_Cigre_DLLInterface_Return_OK ||
                    result == IEEE_Cigre_DLLInterface_Return_Message);
}

static int SetUpRun(Run *run, const CigreModel *model) {
  memset(run, 0, sizeof *run);
  run->model = model;
  run->info = model->getInfo();
  const IEEE_Cigre_DLLInterface_Model_Info *info = run->info;
  if (!LayOutPorts(info->InputPortsInfo, info->NumInputPorts, &run->inputLayout) ||
      !LayOutPorts(info->OutputPortsInfo, info->NumOutputPorts, &run->outputLayout) ||
      !LayOutParameters(info->ParametersInfo, info->NumParameters, &run->parameterLayout)) {
    return 0;
  }
  if (!AllocateBlock(&run->instanceBlock, sizeof(IEEE_Cigre_DLLInterface_Instance), "instance") ||
      !AllocateBlock(&run->inputs, run->inputLayout.size, "input") ||
      !AllocateBlock(&run->outputs, run->outputLayout.size, "output") ||
      !AllocateBlock(&run->parameters, run->parameterLayout.size, "parameter") ||
      !AllocateBlock(&run->ints, (size_t)info->NumIntStates * sizeof(int32_T), "IntStates") ||
      !AllocateBlock(&run->floats, (size_t)info->NumFloatStates * sizeof(real32_T),
                     "FloatStates") ||
      !AllocateBlock(&run->doubles, (size_t)info->NumDoubleStates * sizeof(real64_T),
                     "DoubleStates")) {
    fprintf(stderr, "out of memory\n");
    return 0;
  }
  /* The struct's const members stay zero: SimTool_EMT_RMS_Mode 0 is EMT. */
  run->instance = (IEEE_Cigre_DLLInterface_Instance *)run->instanceBlock.bytes;
  run->instance->ExternalInputs = run->inputs.bytes;
  run->instance->ExternalOutputs = run->outputs.bytes;
  run->instance->Parameters = run->parameters.bytes;
  run->instance->IntStates = (int32_T *)run->ints.bytes;
  run->instance->FloatStates = (real32_T *)run->floats.bytes;
  run->instance->DoubleStates = (real64_T *)run->doubles.bytes;
  for (int k = 0; k < info->NumParameters; ++k) {
    StoreValue(run->parameters.bytes + run->parameterLayout.offsets[k],
               info->ParametersInfo[k].DataType, CigreParameterDefault(&info->ParametersInfo[k]));
  }
  return 1;
}

static void TearDownRun(Run *run) {
  free(run->instanceBlock.bytes);
  free(run->inputs.bytes);
  free(run->outputs.bytes);
  free(run->parameters.bytes);
  free(run->ints.bytes);
  free(run->floats.bytes);
  free(run->doubles.bytes);
  free(run->inputLayout.offsets);
  free(run->outputLayout.offsets);
  free(run->parameterLayout.offsets);
}

static int InputElements(const IEEE_Cigre_DLLInterface_Model_Info *info) {
  int n = 0;
  for (int k = 0; k < info->NumInputPorts; ++k) n += info->InputPortsInfo[k].Width;
  return n;
}

static int OutputElements(const IEEE_Cigre_DLLInterface_Model_Info *info) {
  int n = 0;
  for (int k = 0; k < info->NumOutputPorts; ++k) n += info->OutputPortsInfo[k].Width;
  return n;
}

/* Record values (after the time) into the input struct, port by port. */
static void WriteInputs(Run *run, const double *values) {
  for (int k = 0; k < run->info->NumInputPorts; ++k) {
    const IEEE_Cigre_DLLInterface_Signal *port = &run->info->InputPortsInfo[k];
    size_t alignment;
    const size_t size = CigreDataTypeSize(port->DataType, &alignment);
    for (int e = 0; e < port->Width; ++e) {
      StoreValue(run->inputs.bytes + run->inputLayout.offsets[k] + (size_t)e * size, port->DataType,
                 *values++);
    }
  }
}

static void ReadOutputs(const Run *run, double *values) {
  for (int k = 0; k < run->info->NumOutputPorts; ++k) {
    const IEEE_Cigre_DLLInterface_Signal *port = &run->info->OutputPortsInfo[k];
    size_t alignment;
    const size_t size = CigreDataTypeSize(port->DataType, &alignment);
    for (int e = 0; e < port->Width; ++e) {
      *values++ = LoadValue(run->outputs.bytes + run->outputLayout.offsets[k] + (size_t)e * size,
                            port->DataType);
    }
  }
}

static int SetParameter(Run *run, const char *assignment) {
  const char *equals = strchr(assignment, '=');
  if (equals == NULL) return 0;
  for (int k = 0; k < run->info->NumParameters; ++k) {
    const IEEE_Cigre_DLLInterface_Parameter *p = &run->info->ParametersInfo[k];
    if (strlen(p->Name) == (size_t)(equals - assignment) &&
        strncmp(p->Name, assignment, (size_t)(equals - assignment)) == 0) {
      StoreValue(run->parameters.bytes + run->parameterLayout.offsets[k], p->DataType,
                 strtod(equals + 1, NULL));
      return 1;
    }
  }
  fprintf(stderr, "no parameter named in '%s'\n", assignment);
  return 0;
}

/* A snapshot file: the step it continues at, then the state arrays as the
 * host keeps them. */
typedef struct SnapshotHeader {
  char magic[8];
  int64_t step;
  int32_t ints, floats, doubles, reserved;
} SnapshotHeader;

static const char kSnapshotMagic[8] = "CIGRSNP";

static int SaveSnapshot(const Run *run, const char *path, int64_t step) {
  FILE *file = fopen(path, "wb");
  if (file == NULL) {
    fprintf(stderr, "cannot write %s\n", path);
    return 0;
  }
  SnapshotHeader header;
  memset(&header, 0, sizeof header);
  memcpy(header.magic, kSnapshotMagic, sizeof header.magic);
  header.step = step;
  header.ints = run->info->NumIntStates;
  header.floats = run->info->NumFloatStates;
  header.doubles = run->info->NumDoubleStates;
  int ok = fwrite(&header, sizeof header, 1, file) == 1;
  ok &= fwrite(run->ints.bytes, 1, run->ints.size, file) == run->ints.size;
  ok &= fwrite(run->floats.bytes, 1, run->floats.size, file) == run->floats.size;
  ok &= fwrite(run->doubles.bytes, 1, run->doubles.size, file) == run->doubles.size;
  ok &= fclose(file) == 0;
  return ok;
}

static int LoadSnapshot(Run *run, const char *path, int64_t *step) {
  FILE *file = fopen(path, "rb");
  SnapshotHeader header;
  int ok = file != NULL && fread(&header, sizeof header, 1, file) == 1 &&
           memcmp(header.magic, kSnapshotMagic, sizeof header.magic) == 0 &&
           header.ints == run->info->NumIntStates && header.floats == run->info->NumFloatStates &&
           header.doubles == run->info->NumDoubleStates;
  ok = ok && fread(run->ints.bytes, 1, run->ints.size, file) == run->ints.size &&
       fread(run->floats.bytes, 1, run->floats.size, file) == run->floats.size &&
       fread(run->doubles.bytes, 1, run->doubles.size, file) == run->doubles.size;
  if (file != NULL) fclose(file);
  if (!ok) fprintf(stderr, "cannot read snapshot %s (or it is for another model)\n", path);
  *step = header.step;
  return ok;
}

static double *ReadRecords(const char *path, int width, int64_t *count) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return NULL;
  size_t capacity = 1 << 16, used = 0;
  double *values = (double *)malloc(capacity * sizeof(double));
  size_t n;
  while (values != NULL && (n = fread(values + used, sizeof(double), capacity - used, file)) > 0) {
    used += n;
    if (used == capacity) {
      capacity *= 2;
      double *grown = (double *)realloc(values, capacity * sizeof(double));
      if (grown == NULL) free(values);
      values = grown;
    }
  }
  fclose(file);
  *count = (int64_t)(used / (size_t)width);
  return values;
}

typedef struct RunOptions {
  const char *input, *output, *snapshotPath, *fromPath;
  int64_t snapshotStep;
  const char *sets[MAX_SETS];
  int setCount;
  int printInfo;
} RunOptions;

static int Replay(const CigreModel *model, const RunOptions *options) {
  Run run;
  if (!SetUpRun(&run, model)) return 1;
  const int inputWidth = InputElements(run.info), outputWidth = OutputElements(run.info);
  const int recordWidth = 1 + inputWidth;
  int64_t records = 0;
  double *data = ReadRecords(options->input, recordWidth, &records);
  FILE *out = options->output != NULL ? fopen(options->output, "wb") : NULL;
  double *outputs = (double *)calloc((size_t)outputWidth, sizeof(double));
  int ok =
      data != NULL && records > 0 && outputs != NULL && (options->output == NULL || out != NULL);
  if (!ok)
    fprintf(stderr, "cannot read %s or write %s\n", options->input, CigreText(options->output));
  for (int k = 0; ok && k < options->setCount; ++k) ok = SetParameter(&run, options->sets[k]);
  if (ok && options->printInfo) model->printInfo();

  int64_t first = 0;
  if (ok && options->fromPath != NULL) {
    /* A new process continuing a snapshot: FirstCall and CheckParameters on
     * the restored arrays at the time of the step it continues at. */
    ok = LoadSnapshot(&run, options->fromPath, &first) && first >= 0 && first < records;
    if (ok) {
      run.instance->Time = data[first * recordWidth];
      ok = Call(&run, model->firstCall, "Model_FirstCall") &&
           Call(&run, model->checkParameters, "Model_CheckParameters");
    }
  } else if (ok) {
    run.instance->Time = data[0];
    WriteInputs(&run, data + 1);
    ok = Call(&run, model->firstCall, "Model_FirstCall") &&
         Call(&run, model->checkParameters, "Model_CheckParameters") &&
         Call(&run, model->initialize, "Model_Initialize");
  }
  for (int64_t k = first; ok && k < records; ++k) {
    if (options->snapshotPath != NULL && k == options->snapshotStep) {
      ok = SaveSnapshot(&run, options->snapshotPath, k);
      if (!ok) break;
    }
    const double *record = data + k * recordWidth;
    run.instance->Time = record[0];
    WriteInputs(&run, record + 1);
    ok = Call(&run, model->outputs, "Model_Outputs");
    ReadOutputs(&run, outputs);
    if (ok && out != NULL)
      ok = fwrite(outputs, sizeof(double), (size_t)outputWidth, out) == (size_t)outputWidth;
  }
  /* Terminate is called on an abort too. */
  const int terminated = Call(&run, model->terminate, "Model_Terminate");
  ok = ok && terminated;
  if (out != NULL && fclose(out) != 0) ok = 0;
  free(outputs);
  free(data);
  TearDownRun(&run);
  return ok ? 0 : 1;
}

static int Usage(void) {
  fprintf(stderr,
          "usage: tarvelo-cigre-host [--library PATH] (--info | --markdown | --check |\n"
          "         --run INPUT.bin [-o OUTPUT.bin] [--set NAME=VALUE]... [--print-info]\n"
          "               [--snapshot-at STEP SNAPSHOT] [--from SNAPSHOT])\n");
  return 2;
}

int main(int argc, char **argv) {
  char library[4096];
  DefaultCigreModelPath(library, sizeof library);
  const char *mode = NULL;
  RunOptions options;
  memset(&options, 0, sizeof options);
  options.snapshotStep = -1;
  for (int k = 1; k < argc; ++k) {
    const char *a = argv[k];
    if (strcmp(a, "--library") == 0 && k + 1 < argc) {
      snprintf(library, sizeof library, "%s", argv[++k]);
    } else if (strcmp(a, "--info") == 0 || strcmp(a, "--markdown") == 0 ||
               strcmp(a, "--check") == 0) {
      mode = a;
    } else if (strcmp(a, "--run") == 0 && k + 1 < argc) {
      mode = a;
      options.input = argv[++k];
    } else if (strcmp(a, "-o") == 0 && k + 1 < argc) {
      options.output = argv[++k];
    } else if (strcmp(a, "--set") == 0 && k + 1 < argc && options.setCount < MAX_SETS) {
      options.sets[options.setCount++] = argv[++k];
    } else if (strcmp(a, "--snapshot-at") == 0 && k + 2 < argc) {
      options.snapshotStep = strtoll(argv[++k], NULL, 10);
      options.snapshotPath = argv[++k];
    } else if (strcmp(a, "--from") == 0 && k + 1 < argc) {
      options.fromPath = argv[++k];
    } else if (strcmp(a, "--print-info") == 0) {
      options.printInfo = 1;
    } else {
      return Usage();
    }
  }
  if (mode == NULL) return Usage();
  CigreModel model;
  char error[1024];
  if (!OpenCigreModel(library, &model, error, sizeof error)) {
    fprintf(stderr, "%s\n", error);
    return 1;
  }
  int status = 0;
  if (strcmp(mode, "--info") == 0) {
    PrintCigreModelInfo(model.getInfo());
  } else if (strcmp(mode, "--markdown") == 0) {
    PrintCigreModelMarkdown(model.getInfo());
  } else if (strcmp(mode, "--check") == 0) {
    status = CheckCigreModelMetadata(model.getInfo()) ? 0 : 1;
  } else {
    status = Replay(&model, &options);
  }
  fflush(stdout);
  CloseCigreModel(&model);
  return status;
}
