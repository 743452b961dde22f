/*
 * Loads an FMI 2.0 or 3.0 co-simulation binary and wraps each call whose signature differs between
 * the two versions. OpenFmu accepts either an unpacked folder or an archive; an archive goes
 * through ExtractFmu, which runs cmake's tar after vetting every entry's name and type. OpenFmu
 * then parses modelDescription.xml, opens the binary at BinaryRelativePath, resolves the exported
 * functions into the session's version table, and collects value references by causality. Every
 * wrapper branches on fmiMajorVersion, so a session runs OpenFmu, Instantiate, Start, DoStep
 * repeatedly, Terminate, then CloseFmu. Both log callbacks append to the session's log, which
 * Logged searches.
 */
#include "fmu_importer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <spawn.h>
#  include <sys/wait.h>
#  include <unistd.h>
// Handed to posix_spawnp so the child inherits this process's environment.
extern char **environ;
#endif

#ifndef TARVELO_CMAKE_COMMAND
// A bare name, which posix_spawnp looks up on PATH.
#  define TARVELO_CMAKE_COMMAND "cmake"
#endif

namespace tarvelo::fmi {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as stored, with no newline translation.
std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#if !defined(_WIN32)
// Runs a program with these arguments (no shell), standard output into a
// file; returns its exit status or -1.
int Run(const std::vector<std::string> &arguments, const std::string &outputFile,
        const std::string &folder) {
  // The pointers borrow from `arguments`, which outlives the spawn; the trailing null ends the
  // list as exec-style calls require.
  std::vector<char *> argv;
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to outputFile, truncated first, so each run replaces the
  // previous contents.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The child starts inside `folder`, so relative archive entries unpack there.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A failed wait or a child ended by a signal returns -1, like a failed spawn, so only a clean
  // exit reports its own status.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// An archive entry that stays inside the folder it is unpacked into.
bool SafeEntry(const std::string &entry) {
  // Rejects empty names, absolute paths, backslashes, and colons such as drive letters.
  if (entry.empty() || entry[0] == '/' || entry.find('\\') != std::string::npos ||
      entry.find(':') != std::string::npos)
    return false;
  std::stringstream parts(entry);
  std::string part;
  // Only a whole ".." component is refused: "a/../b" fails, while "a..b" passes.
  while (std::getline(parts, part, '/'))
    if (part == "..") return false;
  return true;
}
#endif

// The message is formatted into 2048 bytes, and vsnprintf truncates anything longer. `environment`
// is the session pointer placed in fmi2Callbacks by Instantiate.
void Logger2(fmi2ComponentEnvironment environment, fmi2String, fmi2Status status,
             fmi2String category, fmi2String message, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, message);
  std::vsnprintf(text, sizeof text, message, arguments);
  va_end(arguments);
  static_cast<FmuSession *>(environment)
      ->log.push_back({status, category != nullptr ? category : "", text});
}

// FMI 3 delivers the message already formatted; `environment` is the session passed to
// fmi3InstantiateCoSimulation.
void Logger3(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
             fmi3String message) {
  static_cast<FmuSession *>(environment)
      ->log.push_back({status, category != nullptr ? category : "", message});
}

// On a missing export, `error` names the library and the symbol.
template <typename T>
bool Resolve(const SharedLibrary &library, const char *name, T *function, std::string *error) {
  *function = reinterpret_cast<T>(FindExport(library, name));
  if (*function != nullptr) return true;
  *error = library.path + " does not export " + name;
  return false;
}

// The && short-circuits, so after the first missing export nothing more is resolved and `error`
// keeps that first name. Any major version other than 2 is resolved as FMI 3.
bool ResolveAll(FmuSession &s, std::string *error) {
  bool ok = true;
  if (s.description.fmiMajorVersion == 2) {
#define RESOLVE2(name, result, parameters) \
  ok = ok && Resolve(s.library, #name, &s.fmi2.name, error);
    TARVELO_FMI2_FUNCTIONS(RESOLVE2)
#undef RESOLVE2
  } else {
#define RESOLVE3(name, result, parameters) \
  ok = ok && Resolve(s.library, #name, &s.fmi3.name, error);
    TARVELO_FMI3_CORE_FUNCTIONS(RESOLVE3)
    TARVELO_FMI3_UNSUPPORTED_FUNCTIONS(RESOLVE3)
#undef RESOLVE3
#define RESOLVE_VALUES(Name, Type)                                              \
  ok = ok && Resolve(s.library, "fmi3Get" #Name, &s.fmi3.fmi3Get##Name, error); \
  ok = ok && Resolve(s.library, "fmi3Set" #Name, &s.fmi3.fmi3Set##Name, error);
    TARVELO_FMI3_VALUE_TYPES(RESOLVE_VALUES)
#undef RESOLVE_VALUES
  }
  return ok;
}

bool Is2(const FmuSession &s) { return s.description.fmiMajorVersion == 2; }

}  // namespace

bool ExtractFmu(const std::string &fmuPath, const std::string &folder, std::string *error) {
#if defined(_WIN32)
  (void)fmuPath;
  (void)folder;
  *error = "unpacking an .fmu is not available on Windows: pass the unpacked folder";
  return false;
#else
  // A failure to create the folder is not reported here; it surfaces when the tar run fails.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // Made absolute because the child runs inside `folder`, where a relative path would resolve
  // differently.
  const std::string absolute = fs::absolute(fmuPath).string();
  const std::string listing = (fs::path(folder) / ".entries").string();
  // The first pass lists only names, one per line, so each can be checked with SafeEntry before
  // anything is written.
  if (Run({TARVELO_CMAKE_COMMAND, "-E", "tar", "tf", absolute}, listing, folder) != 0) {
    *error = "cannot list '" + fmuPath + "' as a zip archive";
    return false;
  }
  std::stringstream entries(ReadText(listing));
  std::string entry;
  while (std::getline(entries, entry)) {
    if (!SafeEntry(entry)) {
      *error = "'" + fmuPath + "' holds an entry outside its folder: " + entry;
      return false;
    }
  }
  // Only files and folders: a link could point an entry written after it
  // anywhere on the machine. The verbose listing starts with the type.
  if (Run({TARVELO_CMAKE_COMMAND, "-E", "tar", "tvf", absolute}, listing, folder) != 0) {
    *error = "cannot list '" + fmuPath + "' as a zip archive";
    return false;
  }
  std::stringstream kinds(ReadText(listing));
  while (std::getline(kinds, entry)) {
    // In the verbose listing the first character is the type: '-' for a file and 'd' for a folder.
    // Empty lines are skipped.
    if (!entry.empty() && entry[0] != '-' && entry[0] != 'd') {
      *error = "'" + fmuPath + "' holds an entry that is neither file nor folder: " + entry;
      return false;
    }
  }
  // The extraction's own output also lands in the listing file, which is removed once extraction
  // succeeds.
  if (Run({TARVELO_CMAKE_COMMAND, "-E", "tar", "xf", absolute}, listing, folder) != 0) {
    *error = "cannot unpack '" + fmuPath + "'";
    return false;
  }
  fs::remove(listing, ignored);
  return true;
#endif
}

// For example, FMI 2 on 64-bit Linux with modelIdentifier "M" gives "binaries/linux64/M.so", and
// FMI 3 gives "binaries/x86_64-linux/M.so".
std::string BinaryRelativePath(const ModelDescription &description) {
  const bool fmi2 = description.fmiMajorVersion == 2;
#if defined(_WIN32)
  const char *extension = ".dll";
#  if defined(_WIN64)
  const char *platform = fmi2 ? "win64" : "x86_64-windows";
#  else
  const char *platform = fmi2 ? "win32" : "x86-windows";
#  endif
#else
  const char *extension = ".so";
  const char *platform = fmi2 ? "linux64" : "x86_64-linux";
#endif
  return std::string("binaries/") + platform + "/" + description.modelIdentifier + extension;
}

bool OpenFmu(const std::string &fmuOrFolder, const std::string &workFolder, FmuSession *session,
             std::string *error) {
  FmuSession &s = *session;
  std::error_code ignored;
  // A folder is used in place, and workFolder is then ignored.
  if (fs::is_directory(fmuOrFolder, ignored)) {
    s.folder = fmuOrFolder;
  } else {
    if (!ExtractFmu(fmuOrFolder, workFolder, error)) return false;
    s.folder = workFolder;
  }
  const std::string xmlPath = (fs::path(s.folder) / "modelDescription.xml").string();
  if (!fs::exists(xmlPath, ignored)) {
    *error = "no modelDescription.xml in " + s.folder;
    return false;
  }
  if (!ParseModelDescription(ReadText(xmlPath), &s.description, error)) return false;
  const std::string binary =
      fs::absolute(fs::path(s.folder) / BinaryRelativePath(s.description)).string();
  // The path is absolute so the loader does not depend on the current directory.
  if (!OpenSharedLibrary(binary, &s.library, error)) return false;
  if (!ResolveAll(s, error)) {
    // The library is closed here because a session whose functions are unresolved is never used.
    CloseSharedLibrary(&s.library);
    return false;
  }
  for (const ModelVariable &v : s.description.variables) {
    if (v.causality == "input") s.inputs.push_back(v.valueReference);
    if (v.causality == "output") s.outputs.push_back(v.valueReference);
    // Real and Float64 cover the two versions' float names. An empty or unparsable start becomes
    // 0.0 through strtod.
    if (v.causality == "parameter" && (v.type == "Real" || v.type == "Float64")) {
      s.parameters.push_back(v.valueReference);
      s.parameterStarts.push_back(std::strtod(v.start.c_str(), nullptr));
    }
    // If several Boolean parameters are declared, the last in document order is kept.
    if (v.causality == "parameter" && v.type == "Boolean") s.traceFilesReference = v.valueReference;
  }
  return true;
}

void CloseFmu(FmuSession *session) {
  FreeInstance(*session);
  CloseSharedLibrary(&session->library);
}

bool Instantiate(FmuSession &s, const char *tokenOverride) {
  const char *token = tokenOverride != nullptr ? tokenOverride : s.description.token.c_str();
  if (Is2(s)) {
    // The callback struct lives in the session so it stays valid for the instance's lifetime.
    // calloc and free serve the FMU's allocations, and `&s` comes back to Logger2 as its
    // environment.
    s.fmi2Callbacks = {Logger2, std::calloc, std::free, nullptr, &s};
    // FMI 2 expects a file URI for the resources.
    const std::string resources =
        "file://" + fs::absolute(fs::path(s.folder) / "resources").generic_string();
    // Not visible, with logging on.
    s.instance = s.fmi2.fmi2Instantiate("tarvelo", fmi2CoSimulation, token, resources.c_str(),
                                        &s.fmi2Callbacks, fmi2False, fmi2True);
  } else {
    // Appending an empty component adds the trailing separator that FMI 3 expects on the resource
    // path.
    const std::string resources = (fs::absolute(fs::path(s.folder) / "resources") / "").string();
    s.instance =
        s.fmi3.fmi3InstantiateCoSimulation("tarvelo", token, resources.c_str(), false, true, false,
                                           false, nullptr, 0, &s, Logger3, nullptr);
  }
  return s.instance != nullptr;
}

void FreeInstance(FmuSession &s) {
  // Does nothing when there is no instance, so CloseFmu after a failed or already freed
  // instantiation only closes the library.
  if (s.instance == nullptr) return;
  if (Is2(s))
    s.fmi2.fmi2FreeInstance(s.instance);
  else
    s.fmi3.fmi3FreeInstance(s.instance);
  s.instance = nullptr;
}

int SetReals(FmuSession &s, const std::vector<uint32_t> &references, const double *values) {
  if (Is2(s)) return s.fmi2.fmi2SetReal(s.instance, references.data(), references.size(), values);
  // FMI 3 takes the value count separately; with scalars it equals the reference count.
  return s.fmi3.fmi3SetFloat64(s.instance, references.data(), references.size(), values,
                               references.size());
}

int GetReals(FmuSession &s, const std::vector<uint32_t> &references, double *values) {
  if (Is2(s)) return s.fmi2.fmi2GetReal(s.instance, references.data(), references.size(), values);
  return s.fmi3.fmi3GetFloat64(s.instance, references.data(), references.size(), values,
                               references.size());
}

int SetTraceFiles(FmuSession &s, bool on) {
  // Without a declared Boolean parameter, switching off succeeds as a no-op and switching on
  // returns 3, the standard's Error.
  if (s.traceFilesReference < 0) return on ? 3 : 0;
  const auto reference = static_cast<uint32_t>(s.traceFilesReference);
  if (Is2(s)) {
    const fmi2Boolean value = on ? fmi2True : fmi2False;
    return s.fmi2.fmi2SetBoolean(s.instance, &reference, 1, &value);
  }
  const fmi3Boolean value = on;
  return s.fmi3.fmi3SetBoolean(s.instance, &reference, 1, &value, 1);
}

int EnterInitialization(FmuSession &s, double startTime) {
  if (Is2(s)) {
    // No tolerance and no stop time are defined.
    const int status =
        s.fmi2.fmi2SetupExperiment(s.instance, fmi2False, 0.0, startTime, fmi2False, 0.0);
    if (status != fmi2OK) return status;
    return s.fmi2.fmi2EnterInitializationMode(s.instance);
  }
  return s.fmi3.fmi3EnterInitializationMode(s.instance, false, 0.0, startTime, false, 0.0);
}

int ExitInitialization(FmuSession &s) {
  if (Is2(s)) return s.fmi2.fmi2ExitInitializationMode(s.instance);
  return s.fmi3.fmi3ExitInitializationMode(s.instance);
}

int DoStep(FmuSession &s, double point, double size) {
  // fmi2True declares that no earlier state will be restored.
  if (Is2(s)) return s.fmi2.fmi2DoStep(s.instance, point, size, fmi2True);
  // These outputs are filled in by the FMU and then discarded.
  fmi3Boolean event = true, terminate = true, early = true;
  fmi3Float64 last = -1.0;
  return s.fmi3.fmi3DoStep(s.instance, point, size, true, &event, &terminate, &early, &last);
}

int Terminate(FmuSession &s) {
  if (Is2(s)) return s.fmi2.fmi2Terminate(s.instance);
  return s.fmi3.fmi3Terminate(s.instance);
}

int Reset(FmuSession &s) {
  if (Is2(s)) return s.fmi2.fmi2Reset(s.instance);
  return s.fmi3.fmi3Reset(s.instance);
}

// Each step runs only after the previous one returned 0, so a Warning (1) also stops the sequence
// and is returned. Parameters are set before initialization mode and inputs during it;
// `initialInputs` must hold one value per input.
int Start(FmuSession &s, const double *parameters, bool traceFiles, double startTime,
          const double *initialInputs) {
  int status =
      SetReals(s, s.parameters, parameters != nullptr ? parameters : s.parameterStarts.data());
  if (status == 0) status = SetTraceFiles(s, traceFiles);
  if (status == 0) status = EnterInitialization(s, startTime);
  if (status == 0) status = SetReals(s, s.inputs, initialInputs);
  if (status == 0) status = ExitInitialization(s);
  return status;
}

int GetState(FmuSession &s, void **state) {
  if (Is2(s)) return s.fmi2.fmi2GetFMUstate(s.instance, state);
  return s.fmi3.fmi3GetFMUState(s.instance, state);
}

int SetState(FmuSession &s, void *state) {
  if (Is2(s)) return s.fmi2.fmi2SetFMUstate(s.instance, state);
  return s.fmi3.fmi3SetFMUState(s.instance, state);
}

int FreeState(FmuSession &s, void **state) {
  if (Is2(s)) return s.fmi2.fmi2FreeFMUstate(s.instance, state);
  return s.fmi3.fmi3FreeFMUState(s.instance, state);
}

int Serialize(FmuSession &s, void *state, std::vector<char> *bytes) {
  size_t size = 0;
  // The size is queried first, then the buffer is allocated and filled in a second call.
  const int status =
      Is2(s) ? static_cast<int>(s.fmi2.fmi2SerializedFMUstateSize(s.instance, state, &size))
             : static_cast<int>(s.fmi3.fmi3SerializedFMUStateSize(s.instance, state, &size));
  if (status != 0) return status;
  bytes->assign(size, 0);
  if (Is2(s)) return s.fmi2.fmi2SerializeFMUstate(s.instance, state, bytes->data(), size);
  return s.fmi3.fmi3SerializeFMUState(s.instance, state,
                                      reinterpret_cast<fmi3Byte *>(bytes->data()), size);
}

int Deserialize(FmuSession &s, const std::vector<char> &bytes, void **state) {
  if (Is2(s)) return s.fmi2.fmi2DeSerializeFMUstate(s.instance, bytes.data(), bytes.size(), state);
  return s.fmi3.fmi3DeserializeFMUState(
      s.instance, reinterpret_cast<const fmi3Byte *>(bytes.data()), bytes.size(), state);
}

// Matches a substring in messages of any status.
bool Logged(const FmuSession &s, const std::string &text) {
  for (const LogRecord &r : s.log)
    if (r.message.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace tarvelo::fmi
