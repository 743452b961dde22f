// SHA-256 (FIPS 180-4): for the report's header (the hash of the library
// file and of the scenario set identify exactly what was tested) and the
// names and checks of saved steady states.
#ifndef TARVELO_SIM_COMMON_SHA256_H
#define TARVELO_SIM_COMMON_SHA256_H

#include <string>

namespace tarvelo::sim {

// Lower-case hexadecimal digest of the bytes.
std::string Sha256Hex(const std::string &bytes);

// Of a file's contents; false with a message if it cannot be read.
bool Sha256File(const std::string &path, std::string *hex, std::string *error);

}  // namespace tarvelo::sim

#endif
