// Exact, allocation-free number formatting for the trace files and the console.
//
// The trace files write every value the way the Windows C runtime prints
// "%.8e": nine significant digits and a signed exponent of (at least) three
// digits, e.g. 2.5 -> "2.50000000e+000", -0.5 -> "-5.00000000e-001",
// 1e-310 -> "1.00000000e-310". The time column uses "%.8f" and the console
// "%f" (6 decimals).
//
// The digits are exactly the ones glibc prints: the exact decimal value of the
// binary double, rounded to the requested number of digits with ties to even
// (the default rounding mode). Nothing here calls the C library's number
// formatting (printf family, std::to_chars, iostreams); the implementation is
// pure integer arithmetic (a 128-bit fast path with a constant table of powers
// of ten, and an exact big-integer path for the rare cases the fast path
// cannot decide), so the output is the same on every host.
//
// Non-finite values are spelled as glibc spells them, for both conversions:
// "inf", "-inf", "nan", and "-nan" for a NaN whose sign bit is set. (The
// Windows runtime would write e.g. "1.#INF00e+000"; the trace files follow the
// glibc spelling so that files written on either host compare equal.)
//
// Thread-safe and reentrant: no state besides constant tables.
#ifndef TARVELO_HOST_TRACE_NUMBER_FORMAT_H
#define TARVELO_HOST_TRACE_NUMBER_FORMAT_H

namespace tarvelo {

// Buffer size that always suffices for FormatScientific8. The longest output
// is 16 characters ("-1.23456789e-308"); 24 leaves room for a terminator or
// a separator the caller appends, and keeps buffers 8-byte multiples.
inline constexpr int kScientificMaxChars = 24;

// Buffer size that always suffices for FormatFixed with decimals 0..9. The
// longest output is 320 characters: a sign, the 309 integer digits of
// -DBL_MAX, the point and 9 decimals.
inline constexpr int kFixedMaxChars = 330;

// Writes value as "%.8e" with a three-digit exponent ("d.dddddddde+ddd");
// no terminator. out must have room for kScientificMaxChars characters.
// Returns the end of the written text.
char *FormatScientific8(double value, char *out);

// Writes value as "%.<decimals>f" (no point when decimals is 0); no
// terminator. decimals must be in 0..9 (values outside are clamped to that
// range). out must have room for kFixedMaxChars characters. Returns the end
// of the written text. Values below 2^53 in magnitude (all times, voltages,
// currents) take a fast exact 128-bit path; larger values an exact
// big-integer path.
char *FormatFixed(double value, int decimals, char *out);

}  // namespace tarvelo

#endif  // TARVELO_HOST_TRACE_NUMBER_FORMAT_H
