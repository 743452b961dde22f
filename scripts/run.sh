#!/usr/bin/env bash
# Installs what is missing, builds what the main job needs (the controller
# library and the `tarvelo` program, not the test suites or benchmarks) and
# the Python package, makes `import tarvelo` work in /usr/bin/python3 (one
# .pth file naming build/python), and runs the main job with its built-in
# default. Extra arguments go to `tarvelo sim`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh" run
TARVELO_BUILD_TARGETS="tarvelo tarvelo_python" TARVELO_BUILD_DIR="$build" \
  bash "$root/scripts/build.sh"
bash "$root/python/install-pth.sh" "$build"
mkdir -p "$root/out"
cd "$root/out"
exec "$build/cli/tarvelo" sim "$@"
