// The one reader of the simulator's TOML files (scenarios, grid codes):
// parses with positions, reads quantities with their units, and gathers
// every mistake as "file:line:column: message", in the order of the file.
#ifndef TARVELO_SIM_COMMON_TOML_READER_H
#define TARVELO_SIM_COMMON_TOML_READER_H

#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/quantity.h"

namespace tarvelo::sim {

// Parses `text`; on a syntax error returns false with
// "origin:line:column: what" in *error.
bool ParseTomlText(const std::string &text, const std::string &origin, toml::table *root,
                   std::string *error);

class TomlReader {
 public:
  explicit TomlReader(std::string origin) : origin(std::move(origin)) {}

  // A value set from the command line is reported by its --set argument.
  void MarkOverride(const toml::node *node, const std::string &argument);

  // Records an error at the node (or its --set argument); returns false.
  bool Fail(const toml::node &node, const std::string &message);
  bool FailAt(const toml::source_region &where, const std::string &message);
  void WarnAt(const toml::node &node, const std::string &message);
  bool Failed() const { return !errors.empty(); }
  // Every error, one a line, in the order of the file (--set arguments first).
  std::string Error() const;
  const std::vector<std::string> &Warnings() const { return warnings; }

  // Fails for each key of `table` not in `allowed`, naming the known ones.
  bool OnlyKeys(const toml::table &table, const std::string &where,
                std::initializer_list<std::string_view> allowed);

  // A finite quantity of the dimension, as a number or "<number> <unit>".
  bool Quantity(const toml::node &node, const std::string &key, Dimension dimension, double *value);
  // The key's quantity when the table has it; *value is kept otherwise.
  bool Optional(const toml::table &table, std::string_view key, Dimension dimension, double *value);
  bool NonNegative(const toml::table &table, std::string_view key, Dimension dimension,
                   double *value);
  bool Positive(const toml::table &table, std::string_view key, Dimension dimension, double *value);
  bool Boolean(const toml::table &table, std::string_view key, bool *value);
  bool Text(const toml::table &table, std::string_view key, std::string *value);
  // The sub-table under `key`, or nullptr (an error when it is no table).
  const toml::table *Table(const toml::table &root, std::string_view key);

 private:
  struct Entry {
    std::uint32_t line;
    std::uint32_t column;
    std::string message;
  };
  bool Record(std::uint32_t line, std::uint32_t column, std::string message);

  std::string origin;
  std::vector<Entry> errors;
  std::vector<std::string> warnings;
  std::map<const toml::node *, std::string> overrides;
};

}  // namespace tarvelo::sim

#endif
