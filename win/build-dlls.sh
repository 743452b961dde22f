#!/usr/bin/env bash
# Builds the controller library and the test host for the foreign targets:
#   win32    Tarvelo_DLL.dll for 32-bit Windows (the product) + tarvelo-host.exe
#   win64    Tarvelo_DLL.dll for 64-bit Windows (runs under wine64) + tarvelo-host.exe
#   linux32  Tarvelo_DLL.so for 32-bit x86 Linux (runs under qemu-i386) + tarvelo-host
# Every target also gets Tarvelo_CIGRE.{dll,so} and tarvelo-cigre-host[.exe],
# the IEEE/CIGRE model library and its C test host.
#
# usage: win/build-dlls.sh [OUTPUT_DIR] [TARGET...]
#   OUTPUT_DIR defaults to build/cross; TARGETs default to win32 win64.
#   Results: OUTPUT_DIR/<target>/Tarvelo_DLL.{dll,so} and tarvelo-host[.exe].
# Needs cmake, ninja, and g++-mingw-w64-i686 / g++-mingw-w64-x86-64 (Windows)
# or g++-multilib (linux32).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/cross}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(win32 win64)
mkdir -p "$out"
out="$(cd "$out" && pwd)"

build_one() {
  local target="$1" toolchain="$2" library="$3" host="$4"
  local dir="$out/$target"
  cmake -S "$root" -B "$dir/library" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/win/toolchains/$toolchain" \
    -DTARVELO_BUILD_TESTS=OFF -DTARVELO_BUILD_TOOLS=OFF -DTARVELO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir/library" --target Tarvelo_DLL Tarvelo_CIGRE
  # The FMUs' Windows binaries and the FMU importer (fmi/), for the archives
  # and the Wine test: <target>/fmi2/Tarvelo.dll, <target>/fmi3/Tarvelo_fmi3.dll.
  if [ "${target#win}" != "$target" ] && [ -f "$root/fmi/CMakeLists.txt" ]; then
    cmake --build "$dir/library" --target Tarvelo Tarvelo_fmi3 tarvelo-fmu-run
    mkdir -p "$dir/fmi2" "$dir/fmi3"
    cp "$dir/library/fmi/fmi2/Tarvelo.dll" "$dir/fmi2/"
    cp "$dir/library/fmi/fmi3/Tarvelo_fmi3.dll" "$dir/fmi3/"
    cp "$dir/library/fmi/tarvelo-fmu-run.exe" "$dir/"
  fi
  cmake -S "$root/win/host" -B "$dir/host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/win/toolchains/$toolchain" >/dev/null
  cmake --build "$dir/host"
  # The IEEE/CIGRE model library and its C test host.
  cmake -S "$root/cigre/host" -B "$dir/cigre-host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/win/toolchains/$toolchain" >/dev/null
  cmake --build "$dir/cigre-host"
  cp "$dir/library/src/$library" "$dir/host/$host" "$dir/"
  cp "$dir/library/cigre/${library/Tarvelo_DLL/Tarvelo_CIGRE}" \
    "$dir/cigre-host/${host/tarvelo-host/tarvelo-cigre-host}" "$dir/"
  echo "$target: $dir/$library $dir/$host"
}

for target in "${targets[@]}"; do
  case "$target" in
    win32) build_one win32 mingw-i686.cmake Tarvelo_DLL.dll tarvelo-host.exe ;;
    win64) build_one win64 mingw-x86_64.cmake Tarvelo_DLL.dll tarvelo-host.exe ;;
    linux32) build_one linux32 linux-i686.cmake Tarvelo_DLL.so tarvelo-host ;;
    *) echo "build-dlls.sh: unknown target '$target' (win32, win64, linux32)" >&2; exit 2 ;;
  esac
done
