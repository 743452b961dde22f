#!/usr/bin/env bash
# The 64-bit Tarvelo_CIGRE.dll under Wine, driven by the C test host built
# for Windows: the traced reference run (outputs, trace files and console
# bytes, line ends aside) and the start-up run bit for bit, and a snapshot
# taken by the native Linux library continued by the DLL to the end.
#
# usage: wine_replay.sh WORK CROSS_DIR NATIVE_HOST NATIVE_LIBRARY GOLDEN_DIR
# Exits 77 (reported as skipped) when wine64 or xz is not installed.
set -euo pipefail
work="$1" cross="$2" native_host="$3" native_library="$4" golden="$5"
skip() { echo "SKIPPED: $1"; exit 77; }
fail() { echo "FAIL: $1"; exit 1; }

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || skip "wine64 is not installed (apt-get install wine64)"
command -v xz >/dev/null || skip "xz is not installed"
for file in Tarvelo_CIGRE.dll tarvelo-cigre-host.exe; do
  [ -e "$cross/win64/$file" ] || fail "$cross/win64/$file was not built"
done

rm -rf "$work/run"
mkdir -p "$work/run/native"
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cd "$work/run"
cp "$cross/win64/Tarvelo_CIGRE.dll" "$cross/win64/tarvelo-cigre-host.exe" .
xz -dc "$golden/golden_trace.bin.xz" > trace.bin
xz -dc "$golden/golden_startup.bin.xz" > startup.bin
host() { "$wine" ./tarvelo-cigre-host.exe --library ./Tarvelo_CIGRE.dll "$@"; }

host --check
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

host --run startup.bin -o continued.out --set trace_files=0 --from native/snapshot.bin > /dev/null
tail -c $(( (90000 - 30000) * 22 * 8 )) native/startup.out | cmp - continued.out \
  || fail "the native snapshot continued under Wine differs"
echo "a snapshot of the native library at 1.5 s continues under Wine bit for bit"
