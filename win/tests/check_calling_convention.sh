#!/usr/bin/env bash
# Calls a Windows DLL from a C host compiled by clang for the MSVC ABI (the
# DLL comes from GCC): entry points by ordinal, __cdecl pointers, the stack
# pointer checked around every call and, on 32-bit, calls at every 4-byte
# stack offset. The host's outputs must equal the native library's bit for
# bit. On 32-bit the host must also refuse a DLL whose entry points are
# __stdcall, so the check is known to catch that slip.
#
# usage: check_calling_convention.sh TARGET WORK CROSS_DIR NATIVE_HOST NATIVE_LIBRARY
#                                    GENERATOR GOLDEN_DIR
#   TARGET  win32 or win64, run under that Wine in the prefix and server
#           wine_server.sh started
# Exits 77 (reported as skipped) when clang, the mingw-w64 linker or the Wine
# it needs is missing, or when the machine cannot run 32-bit programs.
set -euo pipefail
target="$1" work="$2" cross="$3" native_host="$4" native_library="$5" generator="$6" golden="$7"
here="$(dirname "$0")"
host_source="$here/../host/calling_convention_host.c"

skip() { echo "SKIPPED: $1"; exit 77; }

case "$target" in
  # SSE2 as in every 32-bit build of the project.
  win32) triple=i686-w64-mingw32 abi=i686-pc-windows-msvc flags=(-msse2) ;;
  win64) triple=x86_64-w64-mingw32 abi=x86_64-pc-windows-msvc flags=() ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
# shellcheck source=wine.sh
. "$here/wine.sh"
reason=$(wine_unavailable "$target")
[ -z "$reason" ] || skip "$reason"
wine_environment "$target" "$(dirname "$work")/wine${target#win}-prefix"
runner=("$wine_program")
command -v clang >/dev/null || skip "clang is not installed (apt-get install clang)"
command -v "$triple-gcc" >/dev/null || skip "$triple-gcc is not installed"
command -v xz >/dev/null || skip "xz is not installed"
library="$cross/$target/Tarvelo_DLL.dll"
[ -e "$library" ] || { echo "FAIL: $library was not built"; exit 1; }

rm -rf "$work"
mkdir -p "$work/native" "$work/foreign"
# No stack probes: the host moves its stack by a few bytes on purpose and
# needs no probing helper from either runtime.
clang --target="$abi" -O2 "${flags[@]}" -fno-builtin -fno-omit-frame-pointer \
  -mno-stack-arg-probe -Wall -Wextra -c "$host_source" -o "$work/host.obj"
"$triple-gcc" "$work/host.obj" -o "$work/foreign/calling-convention-host.exe"

xz -dc "$golden/golden_startup.bin.xz" > "$work/input.bin"
"$generator" parameters "$work/foreign/parameters.bin"
cp "$library" "$work/input.bin" "$work/foreign/"
(cd "$work/native" && "$native_host" ../input.bin --library "$native_library" --raw out.bin \
  > console.bin)

run_host() {  # DLL OUTPUT: runs the host in the foreign folder, prints its report
  # shellcheck disable=SC2015  # no report line (or no folder) is an empty report
  (cd "$work/foreign" && "${runner[@]}" ./calling-convention-host.exe input.bin parameters.bin \
    "$1" "$2" 2>&1 | tr -d '\r' | grep -a -E '^(FAIL|usage|[0-9]+ calls)' || true)
}

report=$(run_host Tarvelo_DLL.dll out.bin)
echo "$report"
case "$report" in
  *"stack pointer unchanged"*) ;;
  *) echo "FAIL: the host did not complete its calls"; exit 1 ;;
esac
cmp "$work/native/out.bin" "$work/foreign/out.bin" ||
  { echo "FAIL: outputs differ from the native library's"; exit 1; }
echo "outputs equal to the native library's, $(($(stat -c %s "$work/native/out.bin") / 176)) steps"

if [ "$target" = win32 ]; then
  "$triple-gcc" -shared -O2 -Wall -Wextra "$here/stdcall_stub.c" "$here/stdcall_stub.def" \
    -Wl,--kill-at -o "$work/foreign/stdcall_stub.dll"
  report=$(run_host stdcall_stub.dll stub.bin)
  case "$report" in
    *"InitTarveloDLL moved the stack pointer by 52 bytes"*)
      echo "a __stdcall DLL is refused: $report" ;;
    *) echo "FAIL: the host accepted a __stdcall DLL: $report"; exit 1 ;;
  esac
fi
