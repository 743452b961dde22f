#!/usr/bin/env bash
# Test fixture: builds the foreign targets for the comparisons, or reports the
# compiler that is missing (exit 77, shown as skipped).
# usage: build_cross.sh OUTPUT_DIR TARGET...
set -euo pipefail
out="$1"
shift
for target in "$@"; do
  case "$target" in
    win32) compiler=i686-w64-mingw32-g++ package=g++-mingw-w64-i686 ;;
    win64) compiler=x86_64-w64-mingw32-g++ package=g++-mingw-w64-x86-64 ;;
    linux32) compiler="" package=g++-multilib ;;
  esac
  if [ -n "$compiler" ] && ! command -v "$compiler" >/dev/null; then
    echo "SKIPPED: $compiler is not installed (apt-get install $package)"
    exit 77
  fi
  if [ "$target" = linux32 ] && ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
    echo "SKIPPED: g++ -m32 cannot link (apt-get install $package)"
    exit 77
  fi
done
exec "$(dirname "$0")/../build-dlls.sh" "$out" "$@"
