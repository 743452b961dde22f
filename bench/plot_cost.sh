#!/usr/bin/env bash
# What the plots add to a run: `tarvelo sim SCENARIO` with its plots and the
# same run with --no-plots, side by side, each the best of REPEATS runs (the
# least disturbed by other work on the machine), and their ratio.
#   bench/plot_cost.sh [BUILD_DIR [SCENARIO [REPEATS]]]   (defaults: build, default, 3)
set -euo pipefail
build=${1:-build}
scenario=${2:-default}
repeats=${3:-3}
program=$build/cli/tarvelo
if [[ ! -x $program ]]; then
  echo "plot_cost.sh: $program not found: build first (bash scripts/build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best wall time of the runs, s; the arguments follow the scenario.
best_of() {
  local best="" start end took
  for ((k = 0; k < repeats; k++)); do
    start=$(date +%s.%N)
    if ! "$program" sim "$scenario" -o "$work/run" --force "$@" >"$work/log" 2>&1; then
      echo "plot_cost.sh: tarvelo sim $scenario $* failed; its output:" >&2
      cat "$work/log" >&2
      exit 1
    fi
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    best=$(awk -v t="$took" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

plain=$(best_of --no-plots)
plotted=$(best_of)
printf 'tarvelo sim %s, best of %d runs each (wall time):\n' "$scenario" "$repeats"
printf '  without plots  %7.2f s\n' "$plain"
printf '  with plots     %7.2f s\n' "$plotted"
awk -v p="$plotted" -v q="$plain" 'BEGIN { printf "  ratio          %7.2f\n", p / q }'
