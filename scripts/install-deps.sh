#!/usr/bin/env bash
# Installs the Debian packages a profile needs, only those still missing.
#   install-deps.sh run    build and run the tools
#   install-deps.sh test   everything the full test suite uses
set -euo pipefail
profile=${1:-run}

run_packages=(g++ cmake ninja-build libgtest-dev libmpfr-dev xz-utils libtomlplusplus-dev
              python3 python3-matplotlib python3-numpy)
test_packages=("${run_packages[@]}" libbenchmark-dev valgrind clang libclang-rt-14-dev
               g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 qemu-user
               gcc-multilib g++-multilib)

case "$profile" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "install-deps.sh: unknown profile '$profile' (run or test)" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps.sh: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
