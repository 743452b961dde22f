#!/usr/bin/env bash
# The test host's own checks can fail: on a deliberately faulty model, the
# metadata check names every broken rule and a run stops at the write past
# the output block.
# usage: check_host_finds_faults.sh HOST FAULTY_LIBRARY WORK
set -euo pipefail
host="$1" library="$2" work="$3"
fail() { echo "FAIL: $1"; exit 1; }
mkdir -p "$work"
cd "$work"
if output="$("$host" --library "$library" --check)"; then fail "--check passed a faulty model"; fi
echo "$output"
for expected in "input name 'a' is used twice" "output 0 name '1st_output' is not a C identifier" \
                "parameter gain: minimum 1, default 0.5, maximum 2 out of order" \
                "FixedStepBaseSampleTime 0 is not above zero" "EMT_RMS_Mode 0 does not include EMT" \
                "metadata FAULTY"; do
  grep -qF "$expected" <<< "$output" || fail "--check did not report: $expected"
done
# Three records of the time and the two inputs.
printf '\0%.0s' $(seq 1 72) > input.bin
if errors="$("$host" --library "$library" --run input.bin -o out.bin 2>&1)"; then
  fail "a run of a model that overruns its output block succeeded"
fi
echo "$errors"
grep -qF "wrote past the end of the output block (8 bytes), at byte 8" <<< "$errors" \
  || fail "the guard bytes did not catch the overrun"
echo "the host catches the faulty model's metadata and its overrun"
