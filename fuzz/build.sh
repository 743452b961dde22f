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
    if (( (k + 1) % $(nproc) == 0 )); then wait_all; fi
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
