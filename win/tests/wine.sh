#!/usr/bin/env bash
# Wine for the tests, sourced by the scripts that run the Windows DLLs.
#   wine_loader ARCH        sets wine_program to the loader for win32 or win64
#   wine_unavailable ARCH   prints why that Wine cannot run here, or nothing
#   wine_environment ARCH P exports the environment of the test prefix P
# The 32-bit loader runs only where the machine can execute 32-bit x86
# programs: a kernel with IA32 emulation, or a binfmt_misc entry handing them
# to qemu-i386 (scripts/install-deps.sh test registers one where needed).
# shellcheck disable=SC2034  # read by the scripts that source this file
wine_server=/usr/lib/wine/wineserver

wine_loader() {
  if [ "$1" = win32 ]; then
    wine_program=/usr/lib/wine/wine
  else
    wine_program="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  fi
}

wine_unavailable() {
  wine_loader "$1"
  if [ ! -x "$wine_program" ]; then
    if [ "$1" = win32 ]; then echo "wine32:i386 is not installed (bash scripts/install-deps.sh test)"
    else echo "wine64 is not installed (apt-get install wine64)"; fi
    return
  fi
  [ "$1" = win32 ] || return 0
  local output
  if output=$("$wine_program" --version 2>&1); then return; fi
  if ! grep -qsx "magic 7f454c4601010100000000000000000002000300" /proc/sys/fs/binfmt_misc/* 2>/dev/null; then
    echo "this machine cannot run 32-bit x86 programs: its kernel has no IA32 emulation and no" \
         "binfmt_misc entry hands them to qemu-i386 (as root, bash scripts/install-deps.sh test" \
         "registers one until reboot)"
  else
    echo "the 32-bit Wine loader does not start: $output"
  fi
}

wine_environment() {
  wine_loader "$1"
  export WINEPREFIX="$2" WINEARCH="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}
