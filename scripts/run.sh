#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job with its built-in
# default. Extra arguments go to the tarvelo command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" run
bash "$root/scripts/build.sh"
mkdir -p "$root/out"
cd "$root/out"
exec "$root/build/cli/tarvelo" sim "$@"
