#!/usr/bin/env bash
# Builds the library and the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (GCC, a build folder of its own) and runs it
# under CTest. Any report of a sanitizer fails the test that triggered it.
#
#   scripts/reliability/sanitize_suite.sh [BUILD_DIR]   (default build-sanitize)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-sanitize}"
# float-cast-overflow is not part of GCC's "undefined" group; a double out of
# the int32 range must never reach a plain conversion.
link="-fsanitize=address,undefined,float-cast-overflow"
flags="$link -fno-sanitize-recover=all -fno-omit-frame-pointer -g"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" \
  -DCMAKE_SHARED_LINKER_FLAGS="$link" \
  -DTARVELO_BUILD_TOOLS="${TARVELO_BUILD_TOOLS:-ON}" > /dev/null
cmake --build "$build"

# The library is built with the sanitizers, so a test that loads it with
# dlopen needs the runtime in the program already: every test program is
# linked with it. Leak checking is on (LeakSanitizer, part of ASan).
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
# The fuzz seed replay builds its own clang instrumentation; it runs in the
# ordinary build's CTest. So do the Python package's tests: Debian's
# interpreter is not instrumented, and the sanitizer runtime must come first
# in a process; the simulator the package binds is tested here on its own.
# The source checks (format, naming) read sources, not builds: once is enough.
# valgrind cannot run programs built with AddressSanitizer: its cases run in
# the ordinary build.
ctest -j"$(nproc)" --output-on-failure -LE "fuzz|python|style|valgrind"
