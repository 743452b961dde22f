#include "scan/scan_run.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "plant/series_injection.h"
#include "plant/three_phase.h"

namespace tarvelo::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// What one window of one run gives: the Fourier coefficients of the frame's
// voltage and current at the frequency, and what spoils linearity.
struct AxisResponse {
  Complex vd, vq, id, iq;
  long blockedSteps = 0;  // bridge blocked
  long clippedSteps = 0;  // a modulation reference at or beyond its limit
  long openSteps = 0;     // breaker open
};

struct Case {
  std::size_t set = 0;  // of the tone sets
  int axis = 0;         // 0: d, 1: q
  pid_t pid = -1;
  int pipeRead = -1;
  bool done = false;
  bool ok = false;
  std::vector<AxisResponse> responses;  // one per tone of the set
};

// One step's measurements in the frame, and the step's state.
struct FrameSample {
  double vd, vq, id, iq;  // V, A; current into the converter
  bool clipped, blocked, open;
};

FrameSample Sample(const StepRecord &record, Complex frame) {
  const AlphaBeta v = ToAlphaBeta(record.plant.gridVoltage);
  const AlphaBeta i = ToAlphaBeta(record.plant.breakerCurrent);
  const Complex vdq = Complex(v.alpha, v.beta) * std::conj(frame);
  const Complex idq = -Complex(i.alpha, i.beta) * std::conj(frame);
  bool clipped = false;
  for (int k = 0; k < 3; ++k) clipped = clipped || std::fabs(record.outputs[k]) >= 1.0;
  return {vdq.real(),
          vdq.imag(),
          idq.real(),
          idq.imag(),
          clipped,
          record.plant.bridgeBlocked,
          !record.plant.breakerClosed};
}

void Accumulate(AxisResponse *r, const FrameSample &s, Complex turn) {
  r->vd += s.vd * turn;
  r->vq += s.vq * turn;
  r->id += s.id * turn;
  r->iq += s.iq * turn;
  r->blockedSteps += s.blocked;
  r->clippedSteps += s.clipped;
  r->openSteps += s.open;
}

bool ReadAll(int fd, void *data, std::size_t size) {
  auto *bytes = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

double ScanInstant(const Scenario &scenario, double at) {
  if (at >= 0.0) return at;
  double first = kForever;
  for (const GridEvent &e : scenario.events)
    if (e.start > 0.0) first = std::min(first, e.start);
  return first < kForever ? first : scenario.duration;
}

bool RunAdmittanceScan(const Scenario &original, const ControllerEntryPoints &controller,
                       const ScanSettings &settings, ScanResult *result, std::string *error) {
  const double at = ScanInstant(original, settings.at);
  const long n0 = std::lround(at / kControllerStep);
  const long cycleSteps = std::lround(1.0 / (original.plant.gridFrequency * kControllerStep));
  if (n0 < cycleSteps) {
    *error = "the operating point must be at least one grid cycle after the start";
    return false;
  }
  if (settings.frequencies.empty()) {
    *error = "no frequency to scan";
    return false;
  }
  long longest = 0;
  for (const ScanFrequency &f : settings.frequencies)
    longest = std::max(longest, f.leadSteps + f.windowSteps);

  // From the operating point on, nothing but the injection may move: later
  // events and commands are left out, and the run lasts as long as the
  // longest case.
  Scenario scenario = original;
  scenario.events.clear();
  for (const GridEvent &e : original.events)
    if (e.start < at) scenario.events.push_back(e);
  scenario.commands.clear();
  for (const CommandPoint &c : original.commands)
    if (c.time <= at) scenario.commands.push_back(c);
  scenario.duration = StepTime(n0 + longest + 1);

  OperatingPoint &op = result->operatingPoint;
  op = OperatingPoint{};
  op.time = StepTime(n0);
  Complex frame{1.0, 0.0};         // the frame's phasor at the present step
  Complex voltageAngle{1.0, 0.0};  // e^(j delta): the voltage's angle from the source
  double omega1 = 0.0;             // rad/s
  const StepRecord *last = nullptr;
  std::vector<FrameSample> baseline;
  baseline.reserve(static_cast<std::size_t>(longest));

  const std::vector<std::vector<std::size_t>> sets =
      GroupTones(settings.frequencies, original.plant.gridFrequency, settings.tonesPerCase);
  std::vector<Case> cases;
  for (std::size_t s = 0; s < sets.size(); ++s)
    for (int axis = 0; axis < 2; ++axis) {
      Case c;
      c.set = s;
      c.axis = axis;
      c.responses.resize(sets[s].size());
      cases.push_back(c);
    }
  // The longest first, so the processes finish together (a set's tones
  // share their lead and window).
  std::stable_sort(cases.begin(), cases.end(), [&](const Case &a, const Case &b) {
    const ScanFrequency &fa = settings.frequencies[sets[a.set].front()];
    const ScanFrequency &fb = settings.frequencies[sets[b.set].front()];
    return fa.leadSteps + fa.windowSteps > fb.leadSteps + fb.windowSteps;
  });

  // In a case process: its injection and its window's sums, one per tone.
  Case *mine = nullptr;
  int resultPipe = -1;
  SeriesInjection injection;
  std::vector<AxisResponse> measured;
  std::string failure;

  auto startCases = [&](Plant *plant) {
    const int jobs = std::max(1, settings.jobs);
    std::size_t next = 0;
    int running = 0;
    while (next < cases.size() || running > 0) {
      while (next < cases.size() && running < jobs) {
        Case &c = cases[next++];
        int fds[2];
        if (pipe(fds) != 0) {
          failure = "cannot open a pipe for a case process";
          continue;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid < 0) {
          close(fds[0]);
          close(fds[1]);
          failure = "cannot start a case process";
          continue;
        }
        if (pid == 0) {
          close(fds[0]);
          mine = &c;
          resultPipe = fds[1];
          const std::vector<std::size_t> &tones = sets[c.set];
          const auto n = static_cast<double>(tones.size());
          const Complex axis = c.axis == 0 ? Complex(1.0, 0.0) : Complex(0.0, 1.0);
          const Complex amplitude = 0.5 * op.injectionAmplitude / std::sqrt(n) * axis * frame;
          for (std::size_t t = 0; t < tones.size(); ++t) {
            const double omegaP = kTwoPi * settings.frequencies[tones[t]].hz;
            // Schroeder's phases keep the sum's peak near that of one tone.
            const double phase = kTwoPi * 0.5 * static_cast<double>(t * t) / n;
            const Complex turn = std::polar(1.0, phase);
            // a cos(omega_p t + phase) on the axis, turned into the
            // stationary frame: two components at omega1 +- omega_p.
            const Complex up = amplitude * turn, down = amplitude * std::conj(turn);
            injection.tones.push_back({up, up * Complex(0.0, -1.0), omega1 + omegaP});
            injection.tones.push_back({down, down * Complex(0.0, -1.0), omega1 - omegaP});
          }
          measured.assign(tones.size(), AxisResponse{});
          injection.startStep = plant->state.steps;
          plant->injection = &injection;
          return;
        }
        close(fds[1]);
        c.pid = pid;
        c.pipeRead = fds[0];
        ++running;
      }
      if (running == 0) break;
      // A case's pipe becomes readable when it has written its result or
      // ended without one; only this scan's own processes are waited for.
      std::vector<pollfd> fds;
      std::vector<Case *> waiting;
      for (Case &c : cases) {
        if (c.pid > 0 && !c.done) {
          fds.push_back({c.pipeRead, POLLIN, 0});
          waiting.push_back(&c);
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        Case &c = *waiting[k];
        const bool read =
            ReadAll(c.pipeRead, c.responses.data(), c.responses.size() * sizeof(AxisResponse));
        int status = 0;
        waitpid(c.pid, &status, 0);
        c.done = true;
        c.ok = read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        close(c.pipeRead);
        --running;
      }
    }
  };

  long n = 0;
  const StepCallback onStep = [&](const StepRecord &record) { last = &record; };
  const AdvanceCallback beforeAdvance = [&](Plant *plant, const PlantCommand &) {
    const long k = n++;
    const Complex source = plant->state.anglePhasor;
    frame = source * voltageAngle;
    if (k >= n0 - cycleSteps && k < n0) {
      // The operating point: the voltage and current in the source's frame,
      // averaged over the cycle before the injection.
      const AlphaBeta v = ToAlphaBeta(last->plant.gridVoltage);
      const AlphaBeta i = ToAlphaBeta(last->plant.breakerCurrent);
      op.voltage += Complex(v.alpha, v.beta) * std::conj(source) / static_cast<double>(cycleSteps);
      op.current += Complex(i.alpha, i.beta) * std::conj(source) / static_cast<double>(cycleSteps);
      op.activePower += Power(v, i) / static_cast<double>(cycleSteps);
      op.reactivePower += ReactivePower(v, i) / static_cast<double>(cycleSteps);
    }
    if (k == n0) {
      op.gridFrequency = plant->grid.frequency;
      omega1 = kTwoPi * plant->grid.frequency;
      op.injectionAmplitude = settings.amplitudeFraction * std::abs(op.voltage);
      voltageAngle = std::abs(op.voltage) > 0.0 ? op.voltage / std::abs(op.voltage) : 1.0;
      frame = source * voltageAngle;
      if (!last->plant.breakerClosed || last->plant.bridgeBlocked) {
        failure = "the converter is not connected and modulating at the operating point";
        return;
      }
      startCases(plant);
    }
    if (k < n0) return;
    const FrameSample sample = Sample(*last, frame);
    if (mine == nullptr) {
      if (static_cast<long>(baseline.size()) < longest) baseline.push_back(sample);
      return;
    }
    const std::vector<std::size_t> &tones = sets[mine->set];
    const ScanFrequency &f = settings.frequencies[tones.front()];
    const long offset = k - n0;
    if (offset >= f.leadSteps && offset < f.leadSteps + f.windowSteps) {
      const double tau = static_cast<double>(offset) * kControllerStep;
      for (std::size_t t = 0; t < tones.size(); ++t) {
        const double hz = settings.frequencies[tones[t]].hz;
        Accumulate(&measured[t], sample, std::polar(1.0, -kTwoPi * hz * tau));
      }
    }
    if (offset + 1 == f.leadSteps + f.windowSteps) {
      for (AxisResponse &r : measured) r.blockedSteps += injection.blockedSteps;
      const auto bytes = static_cast<ssize_t>(measured.size() * sizeof(AxisResponse));
      const bool sent =
          write(resultPipe, measured.data(), static_cast<std::size_t>(bytes)) == bytes;
      _exit(sent ? 0 : 1);
    }
  };

  RunClosedLoop(scenario, controller, onStep, beforeAdvance);
  if (!failure.empty()) {
    *error = failure;
    return false;
  }

  // Each frequency's set and place in it.
  std::vector<std::array<std::size_t, 2>> where(settings.frequencies.size());
  for (std::size_t s = 0; s < sets.size(); ++s)
    for (std::size_t t = 0; t < sets[s].size(); ++t) where[sets[s][t]] = {s, t};
  result->points.clear();
  for (std::size_t k = 0; k < settings.frequencies.size(); ++k) {
    const ScanFrequency &f = settings.frequencies[k];
    ScanPoint point;
    point.hz = f.hz;
    AxisResponse base;
    for (long s = f.leadSteps; s < f.leadSteps + f.windowSteps; ++s) {
      const double tau = static_cast<double>(s) * kControllerStep;
      Accumulate(&base, baseline[static_cast<std::size_t>(s)],
                 std::polar(1.0, -kTwoPi * f.hz * tau));
    }
    const Case *axes[2] = {nullptr, nullptr};
    for (const Case &c : cases)
      if (c.set == where[k][0]) axes[c.axis] = &c;
    if (!axes[0]->ok || !axes[1]->ok) {
      point.note = "a case process failed";
      result->points.push_back(point);
      continue;
    }
    const AxisResponse *responses[2] = {&axes[0]->responses[where[k][1]],
                                        &axes[1]->responses[where[k][1]]};
    Matrix2 dv, di;
    for (int axis = 0; axis < 2; ++axis) {
      const AxisResponse &r = *responses[axis];
      dv.m[0][axis] = r.vd - base.vd;
      dv.m[1][axis] = r.vq - base.vq;
      di.m[0][axis] = r.id - base.id;
      di.m[1][axis] = r.iq - base.iq;
    }
    Matrix2 inverse;
    const long blocked = responses[0]->blockedSteps + responses[1]->blockedSteps;
    const long open = responses[0]->openSteps + responses[1]->openSteps;
    const long clipped =
        responses[0]->clippedSteps + responses[1]->clippedSteps - 2 * base.clippedSteps;
    if (!Invert(dv, &inverse)) {
      point.note = "the voltage response is singular";
    } else if (blocked > 0 || open > 0) {
      point.note = "the converter blocked or disconnected during the injection";
    } else {
      point.dq = Multiply(di, inverse);
      point.assessable = true;
      if (clipped > 0) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "modulation clipped on %ld more steps than without injection", clipped);
        point.note = text;
        point.assessable = false;
      }
    }
    result->points.push_back(point);
  }
  return true;
}

}  // namespace tarvelo::sim
