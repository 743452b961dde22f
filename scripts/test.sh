#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" test
bash "$root/scripts/build.sh" -DTARVELO_BUILD_BENCH=ON
cd "$root/build"
ctest -j "$(nproc)" --output-on-failure --timeout 600
