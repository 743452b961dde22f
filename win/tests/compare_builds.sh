#!/usr/bin/env bash
# Replays one input sequence through the native Linux library and through a
# foreign build of it, then compares everything the two hosts left behind.
#
# usage: compare_builds.sh PLATFORM SCENARIO WORK NATIVE_HOST NATIVE_LIBRARY CROSS_DIR
#                          GENERATOR GOLDEN_DIR [TARVELO_CLI]
#   PLATFORM  wine32 (the 32-bit Windows DLL, the product, under 32-bit Wine),
#             wine64 (the 64-bit DLL under 64-bit Wine), each in the prefix and
#             server wine_server.sh started, or qemu32 (32-bit Linux build
#             under qemu-i386)
#   SCENARIO  full (generated) or golden_startup (the reference run's input)
# Exits 77 (reported as skipped) when the emulator it needs is not installed
# or, for wine32, when the machine cannot run 32-bit x86 programs.
set -euo pipefail
platform="$1" scenario="$2" work="$3" native_host="$4" native_library="$5" cross="$6"
generator="$7" golden="$8" cli="${9:-}"
# The guard message for a changed storage area is part of the console bytes.
touch_step=4000

skip() { echo "SKIPPED: $1"; exit 77; }

case "$platform" in
  wine32|wine64)
    arch="win${platform#wine}"
    # shellcheck source=wine.sh
    . "$(dirname "$0")/wine.sh"
    reason=$(wine_unavailable "$arch")
    [ -z "$reason" ] || skip "$reason"
    host="$cross/$arch/tarvelo-host.exe" library="$cross/$arch/Tarvelo_DLL.dll" line_ends=crlf
    wine_environment "$arch" "$(dirname "$work")/$platform-prefix"
    runner=("$wine_program")
    ;;
  qemu32)
    command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed (apt-get install qemu-user)"
    host="$cross/linux32/tarvelo-host" library="$cross/linux32/Tarvelo_DLL.so" line_ends=lf
    runner=(qemu-i386 -L /)
    ;;
  *) echo "unknown platform $platform" >&2; exit 2 ;;
esac
if [ ! -e "$host" ] || [ ! -e "$library" ]; then echo "FAIL: $host or $library was not built"; exit 1; fi

rm -rf "$work"
mkdir -p "$work/native" "$work/foreign"
checks=()
case "$scenario" in
  full) "$generator" full "$work/input.bin"; checks=(--full-operation) ;;
  golden_startup)
    command -v xz >/dev/null || skip "xz is not installed"
    xz -dc "$golden/golden_startup.bin.xz" > "$work/input.bin" ;;
  *) echo "unknown scenario $scenario" >&2; exit 2 ;;
esac

# Every file sits in the foreign host's own folder: the Windows loader finds
# the DLL beside the program, and no path needs translating for Wine.
cp "$host" "$library" "$work/input.bin" "$work/foreign/"
(cd "$work/native" && "$native_host" ../input.bin --library "$native_library" -o out.csv \
  --raw out.bin --touch-storage $touch_step > console.bin)
(cd "$work/foreign" && "${runner[@]}" "./$(basename "$host")" input.bin \
  --library "./$(basename "$library")" -o out.csv --raw out.bin --touch-storage $touch_step \
  > console.bin)
python3 "$(dirname "$0")/compare_outputs.py" "$work/native" "$work/foreign" "$line_ends" "${checks[@]}"

# The test host writes the CSV `tarvelo replay` writes.
if [ -n "$cli" ]; then
  mkdir -p "$work/replay"
  (cd "$work/replay" && "$cli" replay ../input.bin -o out.csv --library "$native_library" 2>/dev/null >/dev/null)
  cmp "$work/replay/out.csv" "$work/native/out.csv" || { echo "FAIL: tarvelo replay CSV differs from the host's"; exit 1; }
  echo "tarvelo replay writes the same CSV"
fi
