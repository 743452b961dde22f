#!/usr/bin/env bash
# Builds the fuzzers (fuzz/build.sh) and runs each for a bounded time,
# starting from the committed seed corpus.
#
#   fuzz/run.sh [SECONDS]     fuzz each fuzzer for SECONDS (default 30)
#   fuzz/run.sh --replay      only run every seed once (a quick check)
#
# FUZZ_BUILD_DIR chooses the build folder (default fuzz/build). A finding
# stops the run with a non-zero status and leaves the input that caused it
# in the build folder as crash-*, leak-* or timeout-*; replay it with
# "<build>/<fuzzer> <file>". New corpus entries found on the way stay in
# the scratch folder and are not committed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(mkdir -p "${FUZZ_BUILD_DIR:-$here/build}" && cd "${FUZZ_BUILD_DIR:-$here/build}" && pwd)"
"$here/build.sh" "$build"

mode="fuzz"
seconds=30
if [[ "${1:-}" == "--replay" ]]; then mode="replay"; elif [[ -n "${1:-}" ]]; then seconds="$1"; fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-fuzz-run-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# The host fuzzer makes its own trace-file folder under TMPDIR.
export TMPDIR="$scratch"

status=0
for fuzzer in host_fuzzer finite_state_fuzzer cigre_fuzzer fmi_fuzzer reader_fuzzer; do
  seeds="$here/corpus/${fuzzer%_fuzzer}"
  echo "== $fuzzer ($mode)"
  start=$(date +%s)
  if [[ "$mode" == "replay" ]]; then
    "$build/$fuzzer" -timeout=60 "$seeds"/* 2>&1 | tail -n 3 || status=1
  else
    mkdir -p "$scratch/$fuzzer"
    cp "$seeds"/* "$scratch/$fuzzer/"
    # The readers take whole files: their seeds are the built-in scenarios.
    max_len=2048
    if [[ "$fuzzer" == reader_fuzzer ]]; then max_len=16384; fi
    "$build/$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -len_control=0 -timeout=60 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" \
      "$scratch/$fuzzer" > "$scratch/$fuzzer.log" 2>&1 || status=1
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' \
      "$scratch/$fuzzer.log" || true
    if [[ $status -ne 0 ]]; then tail -n 60 "$scratch/$fuzzer.log"; fi
  fi
  echo "   $(( $(date +%s) - start )) s"
  if [[ $status -ne 0 ]]; then break; fi
done
exit $status
