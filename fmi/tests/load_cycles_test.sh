#!/usr/bin/env bash
# No memory is lost across load/unload cycles of a model library: under
# valgrind's memcheck, the bytes in use at exit after 1 and after 4 cycles
# are the same, and none is lost.
#   load_cycles_test.sh LOAD_CYCLES_PROGRAM SUPPRESSIONS LIBRARY EXPORT
# Exit 77 (skipped) without valgrind.
set -euo pipefail
program=$1 suppressions=$2 library=$3 export_name=$4
if ! command -v valgrind >/dev/null; then
  echo "load_cycles_test: valgrind not installed; skipped" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

in_use() {  # cycles -> bytes in use at exit; the whole report on failure
  local log=$work/valgrind.$1
  if ! valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all \
       --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=3 \
       --suppressions="$suppressions" "$program" "$1" "$library" "$export_name" \
       >"$log" 2>&1; then
    echo "load_cycles_test: $library, $1 cycle(s): memcheck reports errors or lost memory:" >&2
    cat "$log" >&2
    return 1
  fi
  local bytes
  bytes=$(sed -n 's/.*in use at exit: \([0-9,]*\) bytes.*/\1/p' "$log" | tr -d ,)
  if [[ -z $bytes ]]; then
    echo "load_cycles_test: no 'in use at exit' line in valgrind's report:" >&2
    cat "$log" >&2
    return 1
  fi
  echo "$bytes"
}

once=$(in_use 1)
four=$(in_use 4)
echo "$library: in use at exit after 1 cycle $once bytes, after 4 cycles $four bytes"
if [[ $once != "$four" ]]; then
  echo "load_cycles_test: $library loses $(( (four - once) / 3 )) bytes per load/unload cycle" >&2
  exit 1
fi
