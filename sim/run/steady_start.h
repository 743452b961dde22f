// Runs that begin at the scenario's operating point instead of standstill:
// the controller's state image and the loop's state (the plant's state, the
// host's storage, the last step's record, the meters' last cycles) from a
// run of the same plant, controller parameters and commands without events,
// up to a whole cycle before the first event. Kept in a cache folder, one
// file per operating point, named by a hash of everything that decides it:
// the code that steps the controller and the plant, the plant data, the
// controller parameters, the commands before that instant and the instant
// itself. The continued run is the standstill run's continuation step for
// step; only the meters at the point of connection start again on the last
// five cycles of samples, which their once-a-cycle recomputation makes
// exact again before the first event.
#ifndef TARVELO_SIM_RUN_STEADY_START_H
#define TARVELO_SIM_RUN_STEADY_START_H

#include <string>

#include "run/closed_loop.h"
#include "scenario/scenario.h"

namespace tarvelo::sim {

// Time before the first event that a steady start begins at, at least: the
// pre-event figures need it. It begins by the steady window and a fine
// record too.
inline constexpr double kSteadyStartLead = 1.0;  // s

// Cycles of meter samples kept with a saved state.
inline constexpr int kSteadyStartWarmCycles = 5;

struct SteadyStartSetup {
  ImageController controller;
  std::string cacheFolder;  // created when missing; nothing is written outside it
};

// Where a run began, for its record.
struct RunStart {
  bool steady = false;  // else from standstill
  double time = 0.0;    // s, instant of the first step run
  bool cacheHit = false;
  std::string cacheFile;
  // One line for the user when something did not go as asked (a damaged
  // cache file rebuilt, a cache not writable, no room before the first
  // event); empty otherwise.
  std::string note;
};

// The instant a steady start of the scenario begins at: a whole number of
// nominal cycles, kSteadyStartLead before the first event (and the end), at
// or before the steady window and a fine record. Zero: no steady start is
// possible.
double SteadyStartTime(const Scenario &scenario);

// The text that names an operating point (hashed into the cache file's
// name, kept in the file and compared on reading).
std::string SteadyStateKey(const Scenario &scenario, const std::string &identity);

// The cache folder when none is given: $TARVELO_STEADY_CACHE, else
// $XDG_CACHE_HOME/tarvelo/steady-state, else ~/.cache/tarvelo/steady-state.
std::string DefaultSteadyStateFolder();

// Runs the scenario from its steady state when it has room for one (else
// from standstill, on the same controller, and says so in start->note),
// calling on_step for every step run. The saved state is read from the
// cache, or made and stored there. False with a message only when the
// controller refuses its image, or with no message when on_step raised
// `*stop`.
bool RunFromSteadyState(const Scenario &scenario, const SteadyStartSetup &setup,
                        const StepCallback &onStep, const AdvanceCallback &beforeAdvance,
                        RunStart *start, std::string *error, const bool *stop = nullptr);

// The record's line on where the run began.
std::string DescribeRunStart(const RunStart &start);

}  // namespace tarvelo::sim

#endif
