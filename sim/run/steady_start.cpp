#include "run/steady_start.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <vector>

#include "common/sha256.h"
#include "scenario/scenario_writer.h"

namespace tarvelo::sim {
namespace {

constexpr char kMagic[16] = "tarvelo steady\n";
constexpr uint32_t kFormat = 1;
constexpr size_t kDigestChars = 64;

template <typename T>
constexpr bool kBytesCopyable = std::is_trivially_copyable_v<T>;
static_assert(kBytesCopyable<PlantState> && kBytesCopyable<StateInference> &&
                  kBytesCopyable<StepRecord> && kBytesCopyable<FrameObserver> &&
                  kBytesCopyable<PlantSignals>,
              "the saved loop state is copied as bytes");

// The saved state's name is made of the scenario writer's text of the plant
// data: a plant value it did not write would let a saved state of another
// plant be taken for this one. A new member of PlantParameters must be
// written by WriteScenario (and read back); then this size is updated.
static_assert(sizeof(PlantParameters) == 19 * sizeof(double) + 2 * sizeof(int) + 8,
              "a new plant parameter: make WriteScenario write it, then update this size");

// The loop's state at the saved instant, the controller's image and the
// samples the meters start again on.
struct SavedState {
  std::vector<unsigned char> image;
  PlantState plant;
  StateInference inference;
  std::array<std::uint32_t, 25> storage{};
  StepRecord record;
  std::vector<std::array<double, 3>> pending;
  std::size_t oldest = 0;
  FrameObserver frame;
  long nextStep = 0;
  std::vector<PlantSignals> warm;  // the last steps' measurements, oldest first
};

long SamplesPerCycle(const Scenario &scenario) {
  return std::max(1L, std::lround(1.0 / (scenario.plant.gridFrequency * kControllerStep)));
}

long StartStep(const Scenario &scenario) {
  const double time = SteadyStartTime(scenario);
  return time <= 0.0 ? 0 : std::lround(time / kControllerStep);
}

// The run that reaches the operating point: the scenario without its
// events, records or checks, up to the start.
Scenario SettlingScenario(const Scenario &scenario, long startStep) {
  Scenario settle;
  settle.name = "steady-state";
  settle.duration = StepTime(startStep);
  settle.plant = scenario.plant;
  settle.controllerParameters = scenario.controllerParameters;
  for (const CommandPoint &point : scenario.commands) {
    if (point.time < settle.duration) settle.commands.push_back(point);
  }
  return settle;
}

// --- The cache file: magic, format, key, each part with its size, then the
// SHA-256 of everything before it in hexadecimal.

void PutBytes(std::string *out, const void *data, size_t size) {
  out->append(static_cast<const char *>(data), size);
}
void PutSize(std::string *out, uint64_t size) { PutBytes(out, &size, sizeof size); }
template <typename T>
void PutPart(std::string *out, const T &part) {
  PutSize(out, sizeof part);
  PutBytes(out, &part, sizeof part);
}
template <typename T>
void PutArray(std::string *out, const std::vector<T> &items) {
  PutSize(out, items.size() * sizeof(T));
  if (!items.empty()) PutBytes(out, items.data(), items.size() * sizeof(T));
}

std::string Encode(const SavedState &s, const std::string &key) {
  std::string out;
  PutBytes(&out, kMagic, sizeof kMagic);
  PutBytes(&out, &kFormat, sizeof kFormat);
  PutSize(&out, key.size());
  out += key;
  PutArray(&out, s.image);
  PutPart(&out, s.plant);
  PutPart(&out, s.inference);
  PutPart(&out, s.storage);
  PutPart(&out, s.record);
  PutArray(&out, s.pending);
  const uint64_t oldest = s.oldest;
  PutPart(&out, oldest);
  PutPart(&out, s.frame);
  const int64_t next = s.nextStep;
  PutPart(&out, next);
  PutArray(&out, s.warm);
  out += Sha256Hex(out);
  return out;
}

struct Reader {
  const std::string &bytes;
  size_t at = 0;
  bool Take(void *data, size_t size) {
    if (bytes.size() - at < size) return false;
    std::memcpy(data, bytes.data() + at, size);
    at += size;
    return true;
  }
  bool Size(uint64_t *size) { return Take(size, sizeof *size); }
  template <typename T>
  bool Part(T *part) {
    uint64_t size = 0;
    return Size(&size) && size == sizeof *part && Take(part, sizeof *part);
  }
  template <typename T>
  bool Array(std::vector<T> *items, size_t expectedCount) {
    uint64_t size = 0;
    if (!Size(&size) || size != expectedCount * sizeof(T)) return false;
    items->resize(expectedCount);
    return expectedCount == 0 || Take(items->data(), size);
  }
};

// Reads a saved state. False with the reason when the file is damaged or
// written for another operating point.
bool Decode(const std::string &bytes, const std::string &key, const Scenario &scenario,
            size_t imageBytes, SavedState *s, std::string *why) {
  if (bytes.size() < sizeof kMagic + kDigestChars ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    *why = "not a saved steady state";
    return false;
  }
  const size_t body = bytes.size() - kDigestChars;
  if (Sha256Hex(bytes.substr(0, body)) != bytes.substr(body)) {
    *why = "its checksum does not match its contents";
    return false;
  }
  Reader r{bytes, sizeof kMagic};
  uint32_t format = 0;
  uint64_t keySize = 0;
  if (!r.Take(&format, sizeof format) || format != kFormat || !r.Size(&keySize) ||
      keySize != key.size() || bytes.compare(r.at, key.size(), key) != 0) {
    *why = "it was written for another operating point or program";
    return false;
  }
  r.at += key.size();
  const long delay = std::lround(scenario.plant.modulationDelay / kControllerStep);
  uint64_t oldest = 0;
  int64_t next = 0;
  const bool whole =
      r.Array(&s->image, imageBytes) && r.Part(&s->plant) && r.Part(&s->inference) &&
      r.Part(&s->storage) && r.Part(&s->record) &&
      r.Array(&s->pending, static_cast<size_t>(delay)) && r.Part(&oldest) && r.Part(&s->frame) &&
      r.Part(&next) &&
      r.Array(&s->warm, static_cast<size_t>(kSteadyStartWarmCycles * SamplesPerCycle(scenario))) &&
      r.at == body;
  if (!whole || next != StartStep(scenario) ||
      (delay > 0 && oldest >= static_cast<uint64_t>(delay))) {
    *why = "its parts do not have the sizes this program writes";
    return false;
  }
  s->oldest = oldest;
  s->nextStep = static_cast<long>(next);
  return true;
}

// Written whole under a temporary name in the folder, then renamed: a
// reader (another sweep worker) sees the old file or the new one, never a
// part.
bool WriteAtomically(const std::string &folder, const std::string &path, const std::string &bytes,
                     std::string *error) {
  std::string temporary = folder + "/.steady-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a file in steady-state cache folder '" + folder +
             "': " + std::strerror(errno);
    return false;
  }
  temporary = name.data();
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == bytes.size() && ::close(fd) == 0;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write steady-state cache file '" + path + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// An exclusive lock on the file (made when missing), held until unlocked
// or the process ends; -1 when it cannot be had.
int LockOperatingPoint(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void UnlockOperatingPoint(int fd) {
  if (fd >= 0) ::close(fd);
}

bool ReadWhole(const std::string &path, std::string *bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Runs the settling scenario on a fresh controller to the start step.
bool Settle(const Scenario &scenario, const ImageController &controller, SavedState *s,
            std::string *error) {
  const long startStep = StartStep(scenario);
  const Scenario settle = SettlingScenario(scenario, startStep);
  LoopState loop;
  StartLoopState(settle, &loop);
  s->image.assign(controller.imageBytes, 0);
  if (!controller.writeInitial(controller.context, settle.controllerParameters.data(),
                               s->image.data())) {
    *error = "out of memory for a controller instance";
    return false;
  }
  const long warmSteps = kSteadyStartWarmCycles * SamplesPerCycle(scenario);
  s->warm.clear();
  s->warm.reserve(static_cast<size_t>(warmSteps));
  if (!RunLoopOnImage(settle, controller, s->image.data(), startStep - warmSteps, &loop, nullptr) ||
      !RunLoopOnImage(settle, controller, s->image.data(), startStep, &loop,
                      [&](const StepRecord &step) { s->warm.push_back(step.plant); })) {
    *error = "the controller refused its own state image";
    return false;
  }
  s->plant = loop.plant.state;
  s->inference = loop.inference;
  s->storage = loop.storage;
  s->record = loop.record;
  s->pending = loop.pending;
  s->oldest = loop.oldest;
  s->frame = loop.frame;
  s->nextStep = loop.nextStep;
  return true;
}

// The scenario's loop at the saved instant.
void Resume(const Scenario &scenario, const SavedState &s, LoopState *loop) {
  StartLoopState(scenario, loop);
  loop->plant.state = s.plant;
  loop->inference = s.inference;
  loop->storage = s.storage;
  loop->record = s.record;
  loop->pending = s.pending;
  loop->oldest = s.oldest;
  loop->frame = s.frame;
  loop->nextStep = s.nextStep;
  // The meters take the last cycles again, from a slot that lines up with
  // the standstill run's (the start is a whole number of cycles).
  StartLoopMeters(scenario, loop);
  for (const PlantSignals &signals : s.warm) FeedLoopMeters(loop, signals);
}

std::string Folder(const std::string &folder) {
  return folder.empty() ? DefaultSteadyStateFolder() : folder;
}

}  // namespace

double SteadyStartTime(const Scenario &scenario) {
  double latest = scenario.duration - kSteadyStartLead;
  for (const GridEvent &event : scenario.events)
    latest = std::min(latest, event.start - kSteadyStartLead);
  if (scenario.steadyFrom >= 0.0) latest = std::min(latest, scenario.steadyFrom);
  if (scenario.record.fineFrom >= 0.0) latest = std::min(latest, scenario.record.fineFrom);
  const long cycle = SamplesPerCycle(scenario);
  // The step at or before `latest` (a start given as a step time is kept).
  const long step = static_cast<long>(std::floor(latest / kControllerStep + 1e-9));
  const long start = step / cycle * cycle;
  // The meters start again on the cycles before it.
  if (start < (kSteadyStartWarmCycles + 1) * cycle) return 0.0;
  return StepTime(start);
}

std::string SteadyStateKey(const Scenario &scenario, const std::string &identity) {
  const long startStep = StartStep(scenario);
  return "tarvelo steady state, format " + std::to_string(kFormat) + "\nprogram " + identity +
         "\nstart step " + std::to_string(startStep) + "\nmeter cycles " +
         std::to_string(kSteadyStartWarmCycles) + "\n" +
         WriteScenario(SettlingScenario(scenario, startStep));
}

std::string DefaultSteadyStateFolder() {
  if (const char *env = std::getenv("TARVELO_STEADY_CACHE"); env != nullptr && *env != '\0')
    return env;
  if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/tarvelo/steady-state";
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") +
         "/.cache/tarvelo/steady-state";
}

bool RunFromSteadyState(const Scenario &scenario, const SteadyStartSetup &setup,
                        const StepCallback &onStep, const AdvanceCallback &beforeAdvance,
                        RunStart *start, std::string *error, const bool *stop) {
  *start = RunStart{};
  const ImageController &controller = setup.controller;
  const long steps = std::lround(scenario.duration / kControllerStep);
  SavedState saved;
  LoopState loop;
  if (StartStep(scenario) == 0) {
    char note[200];
    std::snprintf(note, sizeof note,
                  "started from standstill: the first event, steady window or fine record comes "
                  "too early for a steady start (it needs %g s and %d cycles before it)",
                  kSteadyStartLead, kSteadyStartWarmCycles + 1);
    start->note = note;
    StartLoopState(scenario, &loop);
    saved.image.assign(controller.imageBytes, 0);
    if (!controller.writeInitial(controller.context, scenario.controllerParameters.data(),
                                 saved.image.data())) {
      *error = "out of memory for a controller instance";
      return false;
    }
  } else {
    const std::string folder = Folder(setup.cacheFolder);
    const std::string key = SteadyStateKey(scenario, controller.identity);
    start->cacheFile = folder + "/" + Sha256Hex(key) + ".state";
    std::string bytes, why;
    if (ReadWhole(start->cacheFile, &bytes)) {
      start->cacheHit = Decode(bytes, key, scenario, controller.imageBytes, &saved, &why);
      if (!start->cacheHit) {
        start->note = "steady-state cache file '" + start->cacheFile + "' refused (" + why +
                      "): made again from standstill and replaced";
      }
    }
    if (!start->cacheHit) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      // One maker per operating point: sweep workers that miss it at once
      // wait for the first, then read what it wrote. Without a lock (a
      // folder that cannot be written) each makes its own.
      const int lock = ec ? -1 : LockOperatingPoint(start->cacheFile + ".lock");
      if (lock >= 0 && ReadWhole(start->cacheFile, &bytes)) {
        start->cacheHit = Decode(bytes, key, scenario, controller.imageBytes, &saved, &why);
      }
      if (!start->cacheHit) {
        if (!Settle(scenario, controller, &saved, error)) {
          UnlockOperatingPoint(lock);
          return false;
        }
        std::string writeError;
        if (ec) {
          writeError = "cannot create steady-state cache folder '" + folder + "': " + ec.message();
        } else {
          WriteAtomically(folder, start->cacheFile, Encode(saved, key), &writeError);
        }
        if (!writeError.empty()) {
          start->note += (start->note.empty() ? "" : "; ") + writeError +
                         ": this run goes on without keeping its steady state";
        }
      }
      UnlockOperatingPoint(lock);
    }
    start->steady = true;
    start->time = StepTime(saved.nextStep);
    Resume(scenario, saved, &loop);
  }
  if (!RunLoopOnImage(scenario, controller, saved.image.data(), steps, &loop, onStep, beforeAdvance,
                      stop)) {
    if (stop != nullptr && *stop) return false;
    *error = "the controller refused its state image at " +
             std::to_string(StepTime(loop.nextStep)) + " s";
    return false;
  }
  return true;
}

std::string DescribeRunStart(const RunStart &start) {
  if (!start.steady) return "start: from standstill";
  char text[96];
  std::snprintf(text, sizeof text, "start: from the steady state at %.3f s (%s)", start.time,
                start.cacheHit ? "saved state read" : "saved state made");
  return text;
}

}  // namespace tarvelo::sim
