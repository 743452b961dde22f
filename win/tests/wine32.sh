#!/usr/bin/env bash
# 32-bit Wine for the tests: the i386 Wine loader runs only where the machine
# can execute 32-bit x86 programs, which on this kind of machine means a
# binfmt_misc entry handing them to qemu-i386 (scripts/install-deps.sh test
# registers one). Sourced by the scripts that run the 32-bit DLL.
#
#   wine32_unavailable    prints why 32-bit Wine cannot run here, or nothing
#   wine32_environment P  exports the environment of the test prefix P
wine32=/usr/lib/wine/wine
wine32_server=/usr/lib/wine/wineserver

wine32_unavailable() {
  if [ ! -x "$wine32" ]; then
    echo "wine32:i386 is not installed (bash scripts/install-deps.sh test)"
    return
  fi
  local output
  if output=$("$wine32" --version 2>&1); then return; fi
  if ! grep -qsx "magic 7f454c4601010100000000000000000002000300" /proc/sys/fs/binfmt_misc/* 2>/dev/null; then
    echo "this machine cannot run 32-bit x86 programs: no binfmt_misc entry hands them to" \
         "qemu-i386 (as root, bash scripts/install-deps.sh test registers one until reboot)"
  else
    echo "the 32-bit Wine loader does not start: $output"
  fi
}

wine32_environment() {
  export WINEPREFIX="$1" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}
