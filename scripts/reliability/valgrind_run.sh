#!/usr/bin/env bash
# Memory check of the shared library under valgrind: two instances created,
# stepped (the traced first second and beyond) and terminated by a minimal
# host. Fails on any invalid access, use of an undefined value or leak.
#
#   scripts/reliability/valgrind_run.sh [BUILD_DIR] [STEPS]
#       BUILD_DIR: a configured GCC build of the project (default build);
#       it is brought up to date first. STEPS: per instance (default 30000).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
steps="${2:-30000}"
cmake --build "$build" --target Tarvelo_DLL > /dev/null
library="$(find "$build/src" -maxdepth 1 -name 'Tarvelo_DLL.so' -print -quit)"
[[ -n "$library" ]] || { echo "Tarvelo_DLL.so not found in $build/src" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-valgrind-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The host opens the library through the host loader, compiled in here.
g++ -std=c++20 -O1 -g -Wall -Wextra -ffp-contract=off -I"$root/include" -I"$root/loader" \
  "$root/scripts/reliability/valgrind_host.cpp" "$root/loader/shared_library.cpp" \
  "$root/loader/tarvelo_loader.cpp" -o "$work/host" -ldl
# The library writes its trace files into the working directory.
cd "$work"
# "Still reachable" blocks belong to the dynamic loader and to the C++
# runtime's emergency pool, which stay loaded after dlclose; every block the
# library allocates must be freed, so definite, indirect and possible leaks
# are errors.
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --error-exitcode=1 \
  "$work/host" "$library" "$steps" > "$work/console.txt"
echo "valgrind: no errors, no leaks ($steps steps per instance, two instances)"
