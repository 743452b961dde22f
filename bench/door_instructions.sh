#!/usr/bin/env bash
# Instructions per controller step through each door, counted by callgrind
# over steady-state steps only (tarvelo_door_bench --profile), and each
# door's ratio to Tarvelo_DLL's StepTarveloDLL.
#   bench/door_instructions.sh [BUILD_DIR [STEPS]]   (defaults: build, 20000)
set -euo pipefail
build=${1:-build}
steps=${2:-20000}
bench=$build/bench/tarvelo_door_bench
if [[ ! -x $bench ]]; then
  echo "door_instructions.sh: $bench not found: configure with -DTARVELO_BUILD_BENCH=ON and build" \
       "tarvelo_door_bench" >&2
  exit 1
fi
if ! command -v valgrind >/dev/null; then
  echo "door_instructions.sh: valgrind not found: install it (apt-get install valgrind)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-6s %22s %18s\n' door "instructions per step" "ratio to DLL (1)"
dll=""
for door in dll cigre fmi2 fmi3; do
  out=$work/callgrind.$door
  if ! valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
       "$bench" --profile "$door" "$steps" >"$work/$door.log" 2>&1; then
    echo "door_instructions.sh: the $door run failed; its output:" >&2
    cat "$work/$door.log" >&2
    exit 1
  fi
  total=$(awk '/^(summary|totals):/ {print $2; exit}' "$out")
  if [[ -z $total ]]; then
    echo "door_instructions.sh: no instruction total in $out" >&2
    exit 1
  fi
  per=$(awk -v t="$total" -v n="$steps" 'BEGIN {printf "%.1f", t / n}')
  [[ -z $dll ]] && dll=$per
  ratio=$(awk -v p="$per" -v d="$dll" 'BEGIN {printf "%.2f", p / d}')
  printf '%-6s %22s %18s\n' "$door" "$per" "$ratio"
done
