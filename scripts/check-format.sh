#!/usr/bin/env bash
# Fails on C and C++ files that .clang-format would change. With arguments,
# checks those files; with none, every tracked C/C++ file (the whole tree
# is formatted, so this covers whatever a change touched). Prints
# clang-format's complaints and the command that fixes them. Exits 77
# (skipped) where clang-format is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [[ -z "$format" ]]; then
  echo "check-format: clang-format not found (apt-get install clang-format); skipped" >&2
  exit 77
fi
cd "$root"
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi
if [[ ${#files[@]} -eq 0 ]]; then
  echo "check-format: no files to check"
  exit 0
fi
if ! "$format" --dry-run -Werror --style=file "${files[@]}"; then
  echo "check-format: unformatted; fix with: $format -i --style=file <files>" >&2
  exit 1
fi
echo "check-format: ${#files[@]} file(s) formatted"
