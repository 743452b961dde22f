#!/usr/bin/env bash
# Configures and builds the project (Release) into build/ at the project root.
#   TARVELO_BUILD_DIR      another build folder
#   TARVELO_BUILD_TARGETS  build only these targets (space separated; the
#                          `tarvelo` program brings the controller library)
#   TARVELO_BUILD_JOBS     parallel jobs (default: the machine's processors)
# Extra arguments go to cmake's configure step (-DTARVELO_BUILD_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
targets=()
for target in ${TARVELO_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j "${TARVELO_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
