#!/usr/bin/env bash
# The Windows FMU binaries under Wine: packs both archives with the
# cross-built Windows binaries, unpacks them, checks that the Windows
# binaries export what the Linux one does and import only Windows' own DLLs,
# and replays the reference runs through each archive with the Windows build
# of our importer (64- or 32-bit, on the binary of its own width). Outputs
# must be the reference's (traced run) and the native FMU's (start-up run),
# bit for bit. Exits 77 (skipped) without that Wine or the cross build.
#
# usage: wine_replay.sh win64|win32 WINE_PREFIX CROSS_DIR FMI_BUILD_DIR FMI_SOURCE_DIR GOLDEN_DIR WORK
set -euo pipefail
arch="$1" prefix="$2" cross="$3" fmi_build="$4" fmi_source="$5" golden="$6" work="$7"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../win/tests/wine.sh
source "$here/../../win/tests/wine.sh"

reason=$(wine_unavailable "$arch")
[ -z "$reason" ] || { echo "SKIPPED: $reason"; exit 77; }
for file in win64/fmi2/Tarvelo.dll win64/fmi3/Tarvelo_fmi3.dll win32/fmi2/Tarvelo.dll \
            win32/fmi3/Tarvelo_fmi3.dll "$arch/tarvelo-fmu-run.exe"; do
  [ -e "$cross/$file" ] || { echo "SKIPPED: $cross/$file was not built (win/build-dlls.sh)"; exit 77; }
done
command -v xz >/dev/null || { echo "SKIPPED: xz is not installed"; exit 77; }
wine_environment "$arch" "$prefix"

rm -rf "$work"
mkdir -p "$work"
xz -dc "$golden/golden_trace.bin.xz" > "$work/trace.bin"
xz -dc "$golden/golden_trace.out.bin.xz" > "$work/trace.expected.bin"
xz -dc "$golden/golden_startup.bin.xz" > "$work/startup.bin"
cp "$cross/$arch/tarvelo-fmu-run.exe" "$work/"

status=0
for version in 2 3; do
  if [ "$version" = 2 ]; then id=Tarvelo archive=Tarvelo.fmu win64=win64 win32=win32 linux=linux64
  else id=Tarvelo_fmi3 archive=Tarvelo-fmi3.fmu win64=x86_64-windows win32=x86-windows linux=x86_64-linux
  fi
  cmake -DVERSION=$version -DIDENTIFIER=$id \
    -DMODEL_DESCRIPTION="$fmi_build/generated/fmi$version/modelDescription.xml" \
    -DDOCUMENTATION="$fmi_build/generated/documentation/index.html" \
    -DLINUX_BINARY="$fmi_build/fmi$version/$id.so" -DCROSS_DIRS="$cross" \
    -DSTAGE="$work/stage$version" -DOUTPUT="$work/$archive" -P "$fmi_source/package_fmu.cmake"
  listing="$(cmake -E tar tf "$work/$archive")"
  for entry in "binaries/$win64/$id.dll" "binaries/$win32/$id.dll" "binaries/$linux/$id.so"; do
    grep -qx "$entry" <<<"$listing" || { echo "FAIL: $archive lacks $entry"; status=1; }
  done

  # The Windows binaries export what the Linux one exports (the standard's
  # functions, checked there) and need only Windows' own DLLs.
  nm -D --defined-only "$fmi_build/fmi$version/$id.so" | awk '$2 ~ /^[TtWi]$/ {print $3}' | sort \
    > "$work/exports$version.linux"
  for bits in 64 32; do
    if [ "$bits" = 64 ]; then objdump=x86_64-w64-mingw32-objdump folder=$win64
    else objdump=i686-w64-mingw32-objdump folder=$win32
    fi
    dll="$work/stage$version/binaries/$folder/$id.dll"
    "$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
      | awk '/^\t\[/ {print $NF}' | sort > "$work/exports$version.win$bits"
    if ! cmp -s "$work/exports$version.linux" "$work/exports$version.win$bits"; then
      echo "FAIL: $folder/$id.dll exports differ from the Linux binary's:"
      diff "$work/exports$version.linux" "$work/exports$version.win$bits" || true
      status=1
    fi
    imports="$("$objdump" -p "$dll" | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' ')"
    if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
      echo "FAIL: $folder/$id.dll imports $imports"
      status=1
    fi
  done
  echo "FMI $version.0: Windows binaries export $(wc -l < "$work/exports$version.linux") functions, import KERNEL32 and msvcrt only"

  mkdir -p "$work/fmu$version"
  (cd "$work/fmu$version" && cmake -E tar xf "../$archive")
  # Native and Windows importers, each on its own platform's binary.
  (cd "$work" && "$fmi_build/tarvelo-fmu-run" "fmu$version" startup.bin --raw "native$version.bin")
  (cd "$work" && "$wine_program" ./tarvelo-fmu-run.exe "fmu$version" trace.bin --raw "wine_trace$version.bin")
  (cd "$work" && "$wine_program" ./tarvelo-fmu-run.exe "fmu$version" startup.bin --raw "wine_startup$version.bin")
  if cmp "$work/wine_trace$version.bin" "$work/trace.expected.bin"; then
    echo "FMI $version.0, $arch under Wine: traced reference run bit for bit"
  else
    echo "FAIL: FMI $version.0, $arch under Wine, differs from the traced reference run"; status=1
  fi
  if cmp "$work/wine_startup$version.bin" "$work/native$version.bin"; then
    echo "FMI $version.0, $arch under Wine: start-up run bit for bit as the native FMU"
  else
    echo "FAIL: FMI $version.0, $arch under Wine, differs from the native FMU on the start-up run"; status=1
  fi
done
exit $status
