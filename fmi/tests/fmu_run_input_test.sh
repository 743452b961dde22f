#!/usr/bin/env bash
# tarvelo-fmu-run refuses an input it cannot replay whole: a missing file,
# and a file cut inside a record (which would otherwise lose its tail).
#   fmu_run_input_test.sh TARVELO_FMU_RUN FMU
set -euo pipefail
run=$1 fmu=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-fmu-run-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
expect_refusal() {  # file expected-text
  if "$run" "$fmu" "$1" -o out.csv > stdout.txt 2> stderr.txt; then
    echo "FAIL: '$1' was accepted"; exit 1
  fi
  grep -qF "$2" stderr.txt || { echo "FAIL: expected '$2', got:"; cat stderr.txt; exit 1; }
  [[ ! -e out.csv ]] || { echo "FAIL: an output was written for '$1'"; exit 1; }
}
expect_refusal missing.bin "cannot open 'missing.bin'"
head -c 1000 /dev/zero > cut.bin   # five whole records and 80 bytes
expect_refusal cut.bin "holds 1000 bytes, not a whole number of 184-byte records"
"$run" --help | grep -q "usage: tarvelo-fmu-run"
echo "fmu-run input checks passed"
