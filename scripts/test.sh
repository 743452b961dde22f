#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" test
bash "$root/scripts/build.sh" -DTARVELO_BUILD_BENCH=ON
cd "$root/build"
ctest -j "$(nproc)" --output-on-failure --timeout 600
# The grid-code scenario set, closed loop, with its pass/fail table.
"$root/build/cli/tarvelo" check -o "$root/build/check-out"
