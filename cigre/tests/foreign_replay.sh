#!/usr/bin/env bash
# A foreign build of Tarvelo_CIGRE driven by the C test host built with it:
# the traced reference run (outputs, trace files and console bytes, line ends
# aside) and the start-up run bit for bit against the native library, and
# snapshots continued in a new process.
#
# usage: foreign_replay.sh PLATFORM WORK CROSS_DIR NATIVE_HOST NATIVE_LIBRARY GOLDEN_DIR
#   PLATFORM  wine64 (64-bit DLL), wine32 (32-bit DLL) or qemu32 (32-bit Linux .so)
# Exits 77 (reported as skipped) when the emulator is not installed.
set -euo pipefail
platform="$1" work="$2" cross="$3" native_host="$4" native_library="$5" golden="$6"
skip() { echo "SKIPPED: $1"; exit 77; }
fail() { echo "FAIL: $1"; exit 1; }
command -v xz >/dev/null || skip "xz is not installed"

case "$platform" in
  wine64|wine32)
    if [ "$platform" = wine64 ]; then
      runner="$(command -v wine64 || true)"
      [ -n "$runner" ] || [ ! -x /usr/lib/wine/wine64 ] || runner=/usr/lib/wine/wine64
      dir="$cross/win64"
    else
      runner=""
      [ ! -x /usr/lib/wine/wine ] || runner=/usr/lib/wine/wine
      dir="$cross/win32"
    fi
    [ -n "$runner" ] || skip "$platform is not installed (apt-get install wine64 wine32)"
    library=Tarvelo_CIGRE.dll program=tarvelo-cigre-host.exe
    export WINEPREFIX="$work/wine-prefix-$platform" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    ;;
  qemu32)
    runner="$(command -v qemu-i386 || true)"
    [ -n "$runner" ] || skip "qemu-i386 is not installed (apt-get install qemu-user)"
    runner="$runner -L /"
    dir="$cross/linux32" library=Tarvelo_CIGRE.so program=tarvelo-cigre-host
    ;;
  *) echo "unknown platform $platform" >&2; exit 2 ;;
esac
for file in "$library" "$program"; do
  [ -e "$dir/$file" ] || fail "$dir/$file was not built"
done

rm -rf "$work/run-$platform"
mkdir -p "$work/run-$platform/native"
cd "$work/run-$platform"
cp "$dir/$library" "$dir/$program" .
xz -dc "$golden/golden_trace.bin.xz" > trace.bin
xz -dc "$golden/golden_startup.bin.xz" > startup.bin
# shellcheck disable=SC2086
host() { $runner "./$program" --library "./$library" "$@"; }

if ! check="$(host --check 2>&1)"; then
  case "$check" in
    *Tarvelo:*) echo "$check"; fail "metadata check failed" ;;
    *) [ "$platform" = wine32 ] && skip "32-bit Wine cannot run programs here: $check"
       fail "$check" ;;
  esac
fi
echo "$check"
host --run trace.bin -o trace.out > console.bin
cmp trace.out <(xz -dc "$golden/golden_trace.out.bin.xz") || fail "traced run: outputs differ"
for name in TarveloDLLinput.txt TarveloDLLoutput.txt; do
  tr -d '\r' < "$name" | cmp - <(xz -dc "$golden/golden_trace/$name.xz") || fail "$name differs"
done
tr -d '\r' < console.bin | cmp - "$golden/golden_trace/console.bin" || fail "console bytes differ"
echo "traced run: outputs, trace files and console match the reference"

(cd native && "$native_host" --library "$native_library" --run ../startup.bin -o startup.out \
   --set trace_files=0 --snapshot-at 30000 snapshot.bin > /dev/null)
host --run startup.bin -o startup.out --set trace_files=0 > /dev/null
cmp startup.out native/startup.out || fail "start-up run: outputs differ from the native library's"
echo "start-up run: 90000 steps match the native library bit for bit"

# A snapshot taken and continued by the foreign build, each in its own process.
host --run startup.bin -o /dev/null --set trace_files=0 --snapshot-at 30000 snapshot.bin > /dev/null
host --run startup.bin -o continued.out --set trace_files=0 --from snapshot.bin > /dev/null
tail -c $(( (90000 - 30000) * 22 * 8 )) native/startup.out | cmp - continued.out \
  || fail "a snapshot continued on $platform differs"
echo "a snapshot at 1.5 s continues on $platform bit for bit"

# The Windows builds lay the state out as x86-64 Linux does (doubles 8-byte
# aligned), so a snapshot moves between them; 32-bit Linux aligns doubles
# to 4 bytes and has state arrays of another size.
if [ "$platform" != qemu32 ]; then
  host --run startup.bin -o continued.out --set trace_files=0 --from native/snapshot.bin > /dev/null
  tail -c $(( (90000 - 30000) * 22 * 8 )) native/startup.out | cmp - continued.out \
    || fail "the native snapshot continued on $platform differs"
  echo "a snapshot of the native library at 1.5 s continues on $platform bit for bit"
fi
