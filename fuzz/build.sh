#!/usr/bin/env bash
# Builds the fuzzers with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into a folder of their own (default
# fuzz/build). The library's sources are compiled here again, with the
# project's floating-point rules, independent of the GCC build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
out="${1:-$here/build}"
cxx="${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++ || echo clang++)}"
mkdir -p "$out/obj"
# Compiles at a time (TARVELO_BUILD_JOBS, as for the project build).
parallel="${TARVELO_BUILD_JOBS:-$(nproc)}"

# shellcheck disable=SC2054  # -fsanitize= takes a comma-separated list
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -fno-fast-math
       -fsanitize=address,undefined -fno-sanitize-recover=all
       -I"$root/src" -I"$root/include" -I"$root/tests" -I"$root/loader" -I"$here")

sources=("$root"/src/*/*.cpp)
# The IEEE/CIGRE adapter, for its own fuzzer.
cigre_sources=("$root"/cigre/*.cpp)
cigre_flags=(-I"$root/cigre" -DTARVELO_VERSION='"fuzz"' -DTARVELO_CIGRE_MODEL_DATE='"fuzz"')
# A bare `wait` returns 0 whatever the jobs returned: wait for each job by
# its process id so that a failed compile fails the build.
jobs_started=()
wait_all() {
  local status=0
  for pid in "${jobs_started[@]}"; do wait "$pid" || status=1; done
  jobs_started=()
  if [[ $status -ne 0 ]]; then echo "fuzz/build.sh: a compile failed" >&2; exit 1; fi
}
objects=()
for source in "${sources[@]}"; do
  objects+=("$out/obj/$(basename "$(dirname "$source")")_$(basename "$source" .cpp).o")
done

# Any change of the library's sources or headers rebuilds all its objects.
stamp="$out/obj/.stamp"
changed() { find "$root/src" "$root/include" "$root/cigre" "$here/build.sh" -newer "$stamp" -print -quit; }
if [[ ! -e "$stamp" ]] || [[ -n "$(changed)" ]]; then
  for k in "${!sources[@]}"; do
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "${sources[$k]}" -o "${objects[$k]}" &
    jobs_started+=($!)
    if (( (k + 1) % parallel == 0 )); then wait_all; fi
  done
  wait_all
  for source in "${cigre_sources[@]}"; do
    "$cxx" "${flags[@]}" "${cigre_flags[@]}" -fsanitize=fuzzer-no-link -c "$source" \
      -o "$out/obj/cigre_$(basename "$source" .cpp).o" &
    jobs_started+=($!)
  done
  wait_all
  touch "$stamp"
fi
cigre_objects=()
for source in "${cigre_sources[@]}"; do cigre_objects+=("$out/obj/cigre_$(basename "$source" .cpp).o"); done

# The fuzzers themselves with warnings on; the library's objects get theirs
# from the project build.
for fuzzer in host_fuzzer finite_state_fuzzer; do
  "$cxx" "${flags[@]}" -Wall -Wextra -fsanitize=fuzzer "$here/$fuzzer.cpp" "${objects[@]}" \
    -o "$out/$fuzzer" &
  jobs_started+=($!)
done
"$cxx" "${flags[@]}" "${cigre_flags[@]}" -fsanitize=fuzzer "$here/cigre_fuzzer.cpp" \
  "${objects[@]}" "${cigre_objects[@]}" -o "$out/cigre_fuzzer" &
jobs_started+=($!)
wait_all

# The FMI fuzzer links both FMU adapters; their GUID and token header comes
# from the model description generator, built and run here.
fmi="$root/fmi"
mkdir -p "$out/fmi/fmi2" "$out/fmi/fmi3" "$out/fmi/documentation"
"$cxx" -std=c++20 -O1 -I"$fmi/common" -I"$root/include" "$fmi/generator/model_description.cpp" \
  -o "$out/fmi/generator"
mapfile -t token_sources < <(find "$root/src" "$root/include/tarvelo" "$fmi/common" "$fmi/fmi2" \
  "$fmi/fmi3" "$fmi/include" "$fmi/generator" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.map' \))
"$out/fmi/generator" "$out/fmi" "${token_sources[@]}"
"$cxx" "${flags[@]}" -fsanitize=fuzzer -I"$fmi/include" -I"$fmi/common" -I"$out/fmi" \
  "$here/fmi_fuzzer.cpp" "$fmi/fmi2/fmi2_adapter.cpp" "$fmi/fmi3/fmi3_adapter.cpp" \
  "$fmi/common/fmu_core.cpp" "$fmi/common/fmu_calls.cpp" "$fmi/common/fmu_state_calls.cpp" \
  "${objects[@]}" -o "$out/fmi_fuzzer"

# The reader fuzzer: the simulator's readers and the replay input reader,
# with the built-in scenarios and grid codes embedded as the program has
# them. toml++ is Debian's compiled library, linked as the program links it
# (TOML_HEADER_ONLY=0): compiled here from its headers, its parser would
# stop at debug assertions the shipped library does not hold (toml++ 3.3.0
# asserts on "[[&" before it reports the error).
sim="$root/sim"
toml_flags=(-DTOML_HEADER_ONLY=0 -DTOML_SHARED_LIB=1)
sim_sources=("$sim"/common/*.cpp "$sim"/plant/*.cpp "$sim"/record/*.cpp "$sim"/scenario/*.cpp
             "$sim"/run/*.cpp "$sim"/pq/*.cpp
             "$sim"/gridcode/*.cpp "$sim"/report/*.cpp "$root/cli/input_sequence.cpp")
mkdir -p "$out/sim"
cmake -DOUTPUT="$out/sim/embedded_files.cpp" \
  -DSCENARIOS="$(echo "$sim"/scenarios/*.toml)" -DGRIDCODES="$(echo "$root"/gridcodes/*.toml)" \
  -DHARMONIC_LIMITS="$(echo "$root"/gridcodes/harmonics/*.toml)" \
  -DTOLERANCES="$root/validation/tolerances.toml" \
  -DSCRIPTS="$(echo "$root/report/tarvelo_report.py" "$sim"/plot/*.py)" \
  -P "$sim/embed_files.cmake"
sim_objects=()
for k in "${!sim_sources[@]}"; do
  object="$out/sim/$(basename "$(dirname "${sim_sources[$k]}")")_$(basename "${sim_sources[$k]}" .cpp).o"
  sim_objects+=("$object")
  if [[ ! -e "$object" || "${sim_sources[$k]}" -nt "$object" || "$here/build.sh" -nt "$object" || -n "$(find "$sim" "$root/cli" \
        "$root/include" -name '*.h' -newer "$object" -print -quit)" ]]; then
    "$cxx" "${flags[@]}" "${toml_flags[@]}" -I"$sim" -I"$root/cli" -Wno-format-security \
      -fsanitize=fuzzer-no-link \
      -c "${sim_sources[$k]}" -o "$object" &
    jobs_started+=($!)
  fi
  if (( (k + 1) % parallel == 0 )); then wait_all; fi
done
"$cxx" "${flags[@]}" -I"$sim" -fsanitize=fuzzer-no-link -c "$out/sim/embedded_files.cpp" \
  -o "$out/sim/embedded_files.o" &
jobs_started+=($!)
wait_all
"$cxx" "${flags[@]}" "${toml_flags[@]}" -I"$sim" -I"$root/cli" -Wall -Wextra -fsanitize=fuzzer \
  "$here/reader_fuzzer.cpp" "${sim_objects[@]}" "$out/sim/embedded_files.o" -ltomlplusplus -lz \
  -o "$out/reader_fuzzer"
