// A COMTRADE record (IEEE C37.111-1999): a .cfg describing the channels and
// a .dat of the samples, ASCII (one line per sample, analogue values as
// integers in [-99998, 99998]) or BINARY (16-bit integers in
// [-32767, 32767], about a quarter of the size), each channel with a scale
// and offset of its own. The format's mark for a missing sample (99999,
// -32768) is written only for a sample that is not a finite number. Flags
// become status channels.
#ifndef TARVELO_SIM_RUN_COMTRADE_RECORDER_H
#define TARVELO_SIM_RUN_COMTRADE_RECORDER_H

#include <string>
#include <vector>

#include "record/record_columns.h"

namespace tarvelo::sim {

struct ComtradeRecorder {
  std::vector<const RecordColumn *> analog;
  std::vector<const RecordColumn *> digital;
  long decimation = 1;
  long step = 0;
  bool binary = false;                      // set after StartComtrade
  std::vector<double> times;                // s
  std::vector<std::vector<double>> values;  // per analogue channel
  std::vector<std::vector<char>> states;    // per status channel
};

// `columns` must not include time.
void StartComtrade(ComtradeRecorder *recorder, const std::vector<const RecordColumn *> &columns,
                   long decimation);
void RecordComtradeStep(ComtradeRecorder *recorder, const StepRecord &record);

// Writes <stem>.cfg and <stem>.dat. The record starts at 00:00:00 of a
// fixed date; the trigger is `trigger_time` seconds after the start (the
// first grid event, or 0).
bool WriteComtrade(const ComtradeRecorder &recorder, const std::string &stem,
                   const std::string &station, double nominalFrequency, double triggerTime,
                   std::string *error);

}  // namespace tarvelo::sim

#endif
