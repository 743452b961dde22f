/*
 * Builds a check run's results document as JSON text and turns it into a report by running an
 * embedded Python generator. WriteCheckReport assembles a header from the machine, the controller
 * library's SHA-256, the parameter vector, the scenario names, a scenario-set hash and the grid
 * codes. It then appends the caller's finished scenario entries unchanged. It writes results.json
 * and the generator script into the chosen folder, then spawns python3 on them and waits for it.
 * Callers compute ScenarioSetHash first and pass its hex string in.
 */
#include "check_report.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/embedded_files.h"
#include "report/json_text.h"
#include "report/scenario_results.h"
#include "report/sha256.h"
#include "tarvelo/parameters.h"

// Declared here so posix_spawn can hand python3 this process's own environment.
extern char **environ;

namespace tarvelo {
namespace {

// posix_spawn, unlike posix_spawnp, does no PATH search, so the interpreter must sit at exactly
// this path.
constexpr const char *kPython = "/usr/bin/python3";

// A file that cannot be opened yields an empty string rather than an error.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 is a prefix test; the first "model name" line found is returned.
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      // Skips the colon and the space after it.
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown";
}

std::string MachineJson() {
  char host[256] = "unknown";
  // The buffer is zero-filled past "unknown" and only 255 bytes are offered, so the last byte
  // stays zero and a truncated name is still terminated.
  gethostname(host, sizeof host - 1);
  struct utsname names {};
  std::string system = "unknown";
  if (uname(&names) == 0)
    system = std::string(names.sysname) + " " + names.release + " " + names.machine;
  return "{\"hostname\":" + sim::JsonString(host) + ",\"system\":" + sim::JsonString(system) +
         ",\"cpu\":" + sim::JsonString(CpuModel()) +
         ",\"processors\":" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "}";
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // The ISO 8601 UTC form is 20 characters and fits the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The parameter vector shared by the scenarios, or the first one's with a
// note that some differ (each scenario's entry holds its own).
std::string ParametersJson(const std::vector<const sim::Scenario *> &scenarios) {
  // With no scenarios, the built-in default vector is reported with an empty note.
  std::vector<double> values(kDefaultParameterVector.begin(), kDefaultParameterVector.end());
  std::string note;
  if (!scenarios.empty()) {
    values.assign(scenarios[0]->controllerParameters.begin(),
                  scenarios[0]->controllerParameters.end());
    // Every scenario is compared with the first; any difference only sets the note, and the values
    // stay the first scenario's.
    for (const auto *s : scenarios) {
      if (s->controllerParameters != scenarios[0]->controllerParameters) {
        note = "as in " + scenarios[0]->name + "; some scenarios set others (see their sections)";
      }
    }
  }
  std::string names = "[", units = "[";
  for (std::size_t k = 0; k < kParameters.size(); ++k) {
    (names += (k ? "," : "")) += sim::JsonString(kParameters[k].name);
    (units += (k ? "," : "")) += sim::JsonString(kParameters[k].unit);
  }
  return "{\"names\":" + names + "],\"units\":" + units +
         "],\"values\":" + sim::JsonNumbers(values) + ",\"note\":" + sim::JsonString(note) + "}";
}

bool RunGenerator(const std::string &script, const std::string &results, const std::string &html,
                  const std::string &pdf, std::string *error) {
  // The generator's arguments are the results file, then -o and the HTML path, and --pdf=PATH only
  // when a PDF path is given.
  std::vector<std::string> args{kPython, script, results, "-o", html};
  if (!pdf.empty()) args.push_back("--pdf=" + pdf);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A non-zero return means python3 could not be started at all.
  if (posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ) != 0) {
    *error = std::string("cannot start ") + kPython + " for the report (Debian package python3)";
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A non-zero exit or death by a signal counts as failure; the generator inherits this process's
  // output streams, so its own message is already printed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "the report generator failed (its message is above)";
    return false;
  }
  return true;
}

}  // namespace

std::string ScenarioSetHash(const std::vector<std::string> &names,
                            const std::vector<std::string> &overrides) {
  std::string text;
  for (const auto &given : names) {
    // A file counts by its name and text, wherever it lies.
    std::string name = given, body;
    if (std::filesystem::is_regular_file(given)) {
      name = std::filesystem::path(given).filename().string();
      body = ReadFile(given);
    } else {
      for (const auto &file : sim::BuiltinScenarioFiles()) {
        // There is no break, so the last built-in with a matching name wins.
        if (name == file.name) body = file.text;
      }
    }
    text += name + "\n" + std::to_string(body.size()) + "\n" + body;
  }
  for (const auto &o : overrides) text += "--set " + o + "\n";
  return sim::Sha256Hex(text);
}

bool WriteCheckReport(const CheckReportSettings &settings,
                      const std::vector<const sim::Scenario *> &scenarios,
                      const std::vector<std::string> &entries, const std::string &scenarioSetHash,
                      std::string *error) {
  std::string libraryHash;
  std::string hashError;
  // A library that cannot be hashed does not stop the report; its hash reads "unreadable".
  if (!sim::Sha256File(settings.libraryPath, &libraryHash, &hashError)) libraryHash = "unreadable";
  std::string names = "[";
  for (std::size_t k = 0; k < scenarios.size(); ++k)
    (names += (k ? "," : "")) += sim::JsonString(scenarios[k]->name);
  names += "]";
  std::string codes = "[";
  for (std::size_t k = 0; k < settings.codes.size(); ++k)
    (codes += (k ? "," : "")) += sim::GridCodeJson(settings.codes[k]);
  codes += "]";
  // The JSON is built by concatenation, with string values passed through sim::JsonString.
  std::string json =
      "{\"format\":\"tarvelo-check-results\",\"format_version\":1,"
      "\"title\":\"Tarvelo grid-code compliance report\",\"date\":" +
      sim::JsonString(UtcNow()) + ",\"command\":" + sim::JsonString(settings.commandLine) +
      ",\"tool_version\":" + sim::JsonString(std::string("tarvelo ") + TARVELO_VERSION) +
      ",\"library\":{\"path\":" + sim::JsonString(settings.libraryPath) + ",\"version\":" +
      sim::JsonString("not exported by the library; built with tarvelo " TARVELO_VERSION
                      " if from this build tree (the SHA-256 identifies it)") +
      ",\"sha256\":" + sim::JsonString(libraryHash) + "},\"machine\":" + MachineJson() +
      ",\"parameters\":" + ParametersJson(scenarios) + ",\"scenario_set\":{\"names\":" + names +
      ",\"sha256\":" + sim::JsonString(scenarioSetHash) + "},\"grid_codes\":" + codes +
      ",\"scenarios\":[";
  // Entries go in as given, one per line, so each must already be a JSON object.
  for (std::size_t k = 0; k < entries.size(); ++k) json += (k ? ",\n" : "\n") + entries[k];
  json += "\n],\"study\":null}\n";

  const std::filesystem::path folder(settings.folder);
  std::error_code ec;
  // Errors are ignored here; an unusable folder shows up as the failed writes checked below.
  std::filesystem::create_directories(folder, ec);
  const std::string results = (folder / "results.json").string();
  const std::string script = (folder / "tarvelo_report.py").string();
  {
    std::ofstream out(results, std::ios::binary);
    out << json;
    std::ofstream code(script, std::ios::binary);
    code << sim::ReportScriptText();
    if (!out || !code) {
      *error = "cannot write into " + settings.folder;
      return false;
    }
  }
  // An empty PDF path means RunGenerator passes no --pdf.
  return RunGenerator(script, results, (folder / "report.html").string(),
                      settings.pdf ? (folder / "report.pdf").string() : std::string(), error);
}

}  // namespace tarvelo
