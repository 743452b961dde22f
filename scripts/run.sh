#!/usr/bin/env bash
# Installs what is missing, builds what the main job needs (the controller
# library and the `tarvelo` program, not the test suites, benchmarks or FMUs)
# and the Python package, makes `import tarvelo` work in this clone's own
# virtual environment (.venv/bin/python; nothing written outside the clone),
# and runs the main job with its built-in default. Extra arguments go to
# `tarvelo sim`.
set -euo pipefail
trap 'echo "run.sh: failed at line $LINENO: $BASH_COMMAND (exit $?)" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh" run
TARVELO_BUILD_TARGETS="tarvelo tarvelo_python" TARVELO_BUILD_DIR="$build" \
  bash "$root/scripts/build.sh"
bash "$root/python/install-venv.sh" "$build" "$root/.venv"
mkdir -p "$root/out"
cd "$root/out"
exec "$build/cli/tarvelo" sim "$@"
