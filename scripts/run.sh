#!/usr/bin/env bash
# Installs what is missing, builds what the main job needs (the controller
# library and the `tarvelo` program, not the test suites or benchmarks), and
# runs the main job with its built-in default. Extra arguments go to
# `tarvelo sim`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh" run
TARVELO_BUILD_TARGETS=tarvelo TARVELO_BUILD_DIR="$build" bash "$root/scripts/build.sh"
mkdir -p "$root/out"
cd "$root/out"
exec "$build/cli/tarvelo" sim "$@"
