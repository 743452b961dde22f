#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. the suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   2. both fuzzers for a bounded time from the committed seed corpus,
#   3. a valgrind memcheck of the shared library (Init, steps, Terminate),
#   4. the suite itself (unit tests, reference replays, Windows and 32-bit
#      comparisons, simulator and grid-code scenarios) under CTest.
# TARVELO_FUZZ_SECONDS sets the fuzzing time per fuzzer (default 30).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" test
bash "$root/scripts/build.sh" -DTARVELO_BUILD_BENCH=ON

echo "== sanitizers"
bash "$root/scripts/reliability/sanitize_suite.sh"
echo "== fuzzing"
bash "$root/fuzz/run.sh" "${TARVELO_FUZZ_SECONDS:-30}"
echo "== valgrind"
bash "$root/scripts/reliability/valgrind_run.sh" "$root/build" 5000

echo "== test suite"
cd "$root/build"
ctest -j "$(nproc)" --output-on-failure --timeout 600
