// A co-simulation importer for FMI 2.0 and 3.0 FMUs, written for this
// project's tests and tools: unpacks the archive, reads the model
// description, loads the platform's binary through the one host loader,
// resolves every function of the standard and drives an instance through the
// standard's calling sequence. The calls that differ between the versions
// are wrapped; the raw function tables stay open to tests.
#ifndef TARVELO_FMI_IMPORTER_FMU_IMPORTER_H
#define TARVELO_FMI_IMPORTER_FMU_IMPORTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "fmi2_interface.h"
#include "fmi3_interface.h"
#include "model_description.h"
#include "shared_library.h"

namespace tarvelo::fmi {

struct Fmi2Api {
#define TARVELO_FMI2_FIELD(name, result, parameters) name##Function name = nullptr;
  TARVELO_FMI2_FUNCTIONS(TARVELO_FMI2_FIELD)
#undef TARVELO_FMI2_FIELD
};

struct Fmi3Api {
#define TARVELO_FMI3_FIELD(name, result, parameters) name##Function name = nullptr;
  TARVELO_FMI3_CORE_FUNCTIONS(TARVELO_FMI3_FIELD)
  TARVELO_FMI3_UNSUPPORTED_FUNCTIONS(TARVELO_FMI3_FIELD)
#undef TARVELO_FMI3_FIELD
#define TARVELO_FMI3_VALUE_FIELDS(Name, Type)      \
  fmi3Get##Name##Function fmi3Get##Name = nullptr; \
  fmi3Set##Name##Function fmi3Set##Name = nullptr;
  TARVELO_FMI3_VALUE_TYPES(TARVELO_FMI3_VALUE_FIELDS)
#undef TARVELO_FMI3_VALUE_FIELDS
};

// Unpacks an .fmu into `folder` with `cmake -E tar`, after checking that
// every entry stays inside the folder (no absolute path, no "..").
bool ExtractFmu(const std::string &fmuPath, const std::string &folder, std::string *error);

// binaries/<platform folder>/<modelIdentifier>.<so|dll> for this process.
std::string BinaryRelativePath(const ModelDescription &description);

struct LogRecord {
  int status;
  std::string category;
  std::string message;
};

// Status values are the standard's numbers (OK 0 ... Fatal 4), the same in
// both versions.
struct FmuSession {
  std::string folder;  // the unpacked FMU
  ModelDescription description;
  SharedLibrary library;
  Fmi2Api fmi2;
  Fmi3Api fmi3;
  void *instance = nullptr;
  std::vector<LogRecord> log;
  std::vector<uint32_t> inputs, outputs, parameters;  // value references, in document order
  std::vector<double> parameterStarts;
  int64_t traceFilesReference = -1;  // the Boolean parameter, if declared
  fmi2CallbackFunctions fmi2Callbacks{};
};

// Opens an .fmu (unpacked into workFolder) or an unpacked FMU folder: reads
// the model description and loads the binary, resolving every function of
// its version. False with a message if anything is missing.
bool OpenFmu(const std::string &fmuOrFolder, const std::string &workFolder, FmuSession *session,
             std::string *error);
void CloseFmu(FmuSession *session);

// Instantiates with the model description's token unless another is given.
bool Instantiate(FmuSession &session, const char *tokenOverride = nullptr);
void FreeInstance(FmuSession &session);

int SetReals(FmuSession &session, const std::vector<uint32_t> &references, const double *values);
int GetReals(FmuSession &session, const std::vector<uint32_t> &references, double *values);
int SetTraceFiles(FmuSession &session, bool on);
int EnterInitialization(FmuSession &session, double startTime);
int ExitInitialization(FmuSession &session);
int DoStep(FmuSession &session, double point, double size);
int Terminate(FmuSession &session);
int Reset(FmuSession &session);

// The standard sequence up to the first step: parameters (null: the
// description's start values), trace switch, start time, initial inputs.
int Start(FmuSession &session, const double *parameters, bool traceFiles, double startTime,
          const double *initialInputs);

int GetState(FmuSession &session, void **state);
int SetState(FmuSession &session, void *state);
int FreeState(FmuSession &session, void **state);
int Serialize(FmuSession &session, void *state, std::vector<char> *bytes);
int Deserialize(FmuSession &session, const std::vector<char> &bytes, void **state);

// True if a logged message contains `text`.
bool Logged(const FmuSession &session, const std::string &text);

}  // namespace tarvelo::fmi

#endif  // TARVELO_FMI_IMPORTER_FMU_IMPORTER_H
