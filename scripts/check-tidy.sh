#!/usr/bin/env bash
# Runs clang-tidy with the project's rules (.clang-tidy: the naming rules)
# over the files given, or over every tracked C/C++ source that has an
# entry in the compile database of a build folder: $TARVELO_BUILD_DIR,
# default build/. A folder without compile_commands.json is configured for
# it first (configure only; the one generated header the FMU adapters
# include is built). Sources the native build does not compile (the
# fuzzers, built by fuzz/build.sh; the cross-built Windows hosts; the
# valgrind host) have no entry and are skipped, by name.
#
# Runs $TARVELO_TIDY_JOBS clang-tidy processes at once (default: the
# machine's processors). A source found clean is remembered in
# <build>/tidy-clean/ under a key made of clang-tidy's version, the rules,
# the compile database, the source and every project header it includes
# (from ninja's dependency log), so a later run checks only what changed;
# TARVELO_TIDY_CACHE=0 checks everything. Exit status 0 when clang-tidy
# reports nothing, 77 (skipped) where clang-tidy is not installed.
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
  # The absolute paths the compile database names.
  declare -A compiled=()
  while IFS= read -r path; do compiled[$path]=1; done < <(
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json")
  files=()
  skipped=()
  while IFS= read -r file; do
    if [[ -n "${compiled[$root/$file]:-}" ]]; then files+=("$file"); else skipped+=("$file"); fi
  done < <(git ls-files -- '*.c' '*.cc' '*.cpp')
  if [[ ${#skipped[@]} -gt 0 ]]; then
    echo "check-tidy: not in the compile database, skipped: ${skipped[*]}"
  fi
fi

# The project headers each source includes, as ninja last saw them:
# "source<TAB>header" lines. Empty where the build is not a ninja build or
# not built yet; such sources are always checked.
cache="$build/tidy-clean"
declare -A headers=()
if [[ ${TARVELO_TIDY_CACHE:-1} != 0 && -f "$build/build.ninja" ]] && command -v ninja >/dev/null; then
  mkdir -p "$cache"
  while IFS=$'\t' read -r source header; do
    headers[$source]+="$header"$'\n'
  done < <(ninja -C "$build" -t deps 2>/dev/null | awk -v root="$root/" '
    /^[^ ]/ { source = ""; next }
    /^    / { path = $1
              if (index(path, root) != 1) next
              if (source == "") { source = substr(path, length(root) + 1); next }
              print source "\t" path }')
fi
common=$({ "$tidy" --version; git ls-files -z -- '*.clang-tidy' | xargs -0 cat;
           cat "$build/compile_commands.json"; } | sha256sum | cut -c1-64)
jobs=()
for file in "${files[@]}"; do
  key=-
  if [[ -n "${headers[$file]:-}" ]]; then
    key=$({ echo "$common"; cat "$file"; printf '%s' "${headers[$file]}" | sort |
            xargs -d '\n' cat 2>/dev/null; } | sha256sum | cut -c1-64)
    [[ -f "$cache/$key" ]] && continue
  fi
  jobs+=("$file" "$key")
done

# One process per source, its report printed in one piece; a clean source
# leaves its key behind. --quiet drops the count of suppressed warnings; any
# diagnostic fails the run (WarningsAsErrors in .clang-tidy).
export tidy build cache
check_one() {
  local status=0 report
  report=$("$tidy" -p "$build" --quiet "$1" 2>&1) || status=$?
  if [[ $status -eq 0 ]]; then
    [[ "$2" != - ]] && : >"$cache/$2"
  else
    printf '%s\n' "$report"
  fi
  return $status
}
export -f check_one
# shellcheck disable=SC2016  # $1 and $2 are the inner shell's arguments
if [[ ${#jobs[@]} -gt 0 ]] &&
   ! printf '%s\0' "${jobs[@]}" |
     xargs -0 -n 2 -P "${TARVELO_TIDY_JOBS:-$(nproc)}" bash -c 'check_one "$1" "$2"' _; then
  echo "check-tidy: clang-tidy reported the findings above" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} file(s) clean ($(( ${#jobs[@]} / 2 )) checked, the rest unchanged since a clean check)"
