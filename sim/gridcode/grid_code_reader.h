// Reads a grid code from TOML text. Every mistake is reported as
// origin:line:column, all at once, before anything runs.
#ifndef TARVELO_SIM_GRIDCODE_GRID_CODE_READER_H
#define TARVELO_SIM_GRIDCODE_GRID_CODE_READER_H

#include <string>
#include <vector>

#include "gridcode/grid_code.h"

namespace tarvelo::sim {

// `origin` names the text in messages. Returns false with one
// "origin:line:column: message" a line in *error.
bool ReadGridCode(const std::string &text, const std::string &origin, GridCode *code,
                  std::string *error);

bool ReadGridCodeFile(const std::string &path, GridCode *code, std::string *error);

// The grid codes compiled into the program (gridcodes/*.toml), by name.
std::vector<std::string> BuiltinGridCodeNames();

// A .toml file (or any existing file), else a built-in grid code by its
// file name ("ieee1547_2018_cat2") or its `name`.
bool LoadGridCode(const std::string &nameOrPath, GridCode *code, std::string *error);

// The criteria keys a grid code may set, each with its dimension's unit.
struct GridCodeCriterionKey {
  const char *key;
  bool isTime;  // seconds; else per unit
};
const std::vector<GridCodeCriterionKey> &GridCodeCriterionKeys();

}  // namespace tarvelo::sim

#endif
