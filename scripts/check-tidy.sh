#!/usr/bin/env bash
# Runs clang-tidy with the project's rules (.clang-tidy: the naming rules)
# over the controller's sources, or over the files given, with the compile
# database of a build folder: $TARVELO_BUILD_DIR, default build/. A folder
# without compile_commands.json is configured for it first (configure only,
# nothing is built). Exit status 0 when clang-tidy reports nothing, 77
# (skipped) where clang-tidy is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$root/build}
tidy=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy || true)}
if [[ -z "$tidy" ]]; then
  echo "check-tidy: clang-tidy not found (apt-get install clang-tidy); skipped" >&2
  exit 77
fi
if [[ ! -f "$build/compile_commands.json" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
cd "$root"
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'src/*.cpp')
fi
# --quiet drops the count of suppressed warnings; any diagnostic fails the
# run (WarningsAsErrors in .clang-tidy).
"$tidy" -p "$build" --quiet "${files[@]}"
echo "check-tidy: ${#files[@]} file(s) clean"
