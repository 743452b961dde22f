// Input sequences for replay: the host time and the 22 inputs of each step.
#ifndef TARVELO_CLI_INPUT_SEQUENCE_H
#define TARVELO_CLI_INPUT_SEQUENCE_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tarvelo {

struct InputRecord {
  double time;  // s
  std::array<double, 22> inputs;
};

struct InputSequence {
  std::vector<InputRecord> records;
  // A library trace file records Init's inputs on its first line; a CSV or
  // binary file holds steps only, and Init takes the first of them.
  bool firstRecordIsInit = false;
};

// Reads a recorded sequence. The format follows the file: ".bin" is
// little-endian float64 records of 23 values (time, then the 22 inputs); a
// text file whose first line starts with a number is a library input trace
// ("TarveloDLLinput.txt"); any other text file is a CSV whose header names
// the time and the 22 input columns. On error returns false with a message
// naming the file and, for text, the line.
bool ReadInputSequence(const std::string &path, InputSequence *sequence, std::string *error);

// The largest sequence file read: 256 MiB holds 1.4 million binary records
// (73 s of 50 us steps).
constexpr size_t kMaxInputSequenceBytes = size_t{256} << 20;

// The same from the file's bytes; `path` names it in messages.
bool ParseInputSequence(const std::string &bytes, const std::string &path, bool binary,
                        InputSequence *sequence, std::string *error);

// The built-in sequence: a balanced 690 V, 50 Hz grid, the converter side
// following it, 1100 V DC link, run command set, ride-through enabled.
InputSequence DefaultInputSequence(double duration);

}  // namespace tarvelo

#endif
