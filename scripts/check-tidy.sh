#!/usr/bin/env bash
# Runs clang-tidy with the project's rules (.clang-tidy: the naming rules)
# over the files given, or over every tracked C/C++ source of the folders
# below that has an entry in the compile database of a build folder:
# $TARVELO_BUILD_DIR, default build/. A folder without
# compile_commands.json is configured for it first (configure only; the one
# generated header the FMU adapters include is built). Sources the native
# build does not compile (the fuzzers, built by fuzz/build.sh; the
# cross-built Windows hosts; the valgrind host) have no entry and are
# skipped, by name. Runs $TARVELO_TIDY_JOBS clang-tidy processes at once
# (default: the machine's processors). Exit status 0 when clang-tidy reports
# nothing, 77 (skipped) where clang-tidy is not installed.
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
if [[ ! -f "$build/fmi/generated/model_identity.h" ]]; then
  cmake --build "$build" --target tarvelo_fmi_model_descriptions >/dev/null
fi
cd "$root"
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  folders=(src loader cigre fmi win bench fuzz tests scripts/reliability sim cli python)
  # The absolute paths the compile database names.
  mapfile -t compiled < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' \
                          "$build/compile_commands.json" | sort -u)
  files=()
  skipped=()
  while IFS= read -r file; do
    if printf '%s\n' "${compiled[@]}" | grep -qxF "$root/$file"; then
      files+=("$file")
    else
      skipped+=("$file")
    fi
  done < <(git ls-files -- "${folders[@]/%//*}" | grep -E '\.(c|cc|cpp)$')
  if [[ ${#skipped[@]} -gt 0 ]]; then
    echo "check-tidy: not in the compile database, skipped: ${skipped[*]}"
  fi
fi
# --quiet drops the count of suppressed warnings; any diagnostic fails the
# run (WarningsAsErrors in .clang-tidy). Four files per process keeps the
# start-up cost small and the processes busy.
if ! printf '%s\0' "${files[@]}" |
     xargs -0 -n 4 -P "${TARVELO_TIDY_JOBS:-$(nproc)}" "$tidy" -p "$build" --quiet; then
  echo "check-tidy: clang-tidy reported the findings above" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} file(s) clean"
