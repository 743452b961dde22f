#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. the suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   2. every fuzzer for a bounded time from the committed seed corpus,
#   3. a valgrind memcheck of the shared library (Init, steps, Terminate),
#   4. the suite itself (unit tests, reference replays, Windows and 32-bit
#      comparisons, model interfaces, simulator and grid-code scenarios,
#      Python package) under CTest.
# Steps 1 to 3 run side by side, each with its output kept in a log that is
# printed when it ends, so the machine's cores are used while the fuzzers
# (one core each) and valgrind (one core) run. Step 4 follows.
# TARVELO_FUZZ_SECONDS sets the fuzzing time per fuzzer (default 30).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" test
started=$(date +%s)
bash "$root/scripts/build.sh" -DTARVELO_BUILD_BENCH=ON
echo "== build: $(( $(date +%s) - started )) s"

logs=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-test-logs-XXXXXX")
trap 'rm -rf "$logs"' EXIT

run_logged() {  # name command...: runs in the background, log in $logs/name
  local name=$1
  shift
  ( local t0
    t0=$(date +%s)
    if "$@" > "$logs/$name.log" 2>&1; then echo ok > "$logs/$name.status"
    else echo "failed ($?)" > "$logs/$name.status"; fi
    echo "$(( $(date +%s) - t0 ))" > "$logs/$name.seconds" ) &
}

run_logged sanitizers bash "$root/scripts/reliability/sanitize_suite.sh"
run_logged fuzzing bash "$root/fuzz/run.sh" "${TARVELO_FUZZ_SECONDS:-30}"
run_logged valgrind bash "$root/scripts/reliability/valgrind_run.sh" "$root/build" 5000
wait

failed=0
for name in sanitizers fuzzing valgrind; do
  echo "== $name: $(cat "$logs/$name.status") in $(cat "$logs/$name.seconds") s"
  if [[ "$(cat "$logs/$name.status")" != ok ]]; then
    tail -n 80 "$logs/$name.log"
    failed=1
  else
    tail -n 6 "$logs/$name.log"
  fi
done
[[ $failed -eq 0 ]] || { echo "test.sh: a reliability check failed" >&2; exit 1; }

echo "== test suite"
cd "$root/build"
ctest -j "$(nproc)" --output-on-failure --timeout 600
echo "== all done in $(( $(date +%s) - started )) s"
