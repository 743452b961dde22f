#!/usr/bin/env bash
# Test fixture: one wineserver for every Wine case of a test run and
# architecture, so a case starts its program in about a second instead of
# starting Wine.
#   wine_server.sh start ARCH PREFIX   creates the prefix if needed (some 10 to
#                                      20 s the first time) and starts the server
#   wine_server.sh stop ARCH PREFIX    stops it
# ARCH is win32 or win64. Exits 77 (reported as skipped) with the reason when
# that Wine cannot run here.
set -euo pipefail
# shellcheck source=wine.sh
. "$(dirname "$0")/wine.sh"
action="$1" arch="$2" prefix="$3"
wine_environment "$arch" "$prefix"

case "$action" in
  start)
    reason=$(wine_unavailable "$arch")
    if [ -n "$reason" ]; then
      echo "SKIPPED: $arch Wine cases: $reason"
      exit 77
    fi
    started=$SECONDS
    [ -f "$prefix/system.reg" ] || echo "creating the $arch prefix $prefix"
    # The server needs the folder; Wine fills an empty one with a new prefix.
    mkdir -p "$prefix"
    # Persistent, but bounded: the server leaves by itself 10 minutes after its
    # last program should the stop never come. The server and the programs
    # wineboot leaves running (services.exe and others) write to a log:
    # holding the test's output open, they would keep CTest waiting for it.
    # A server left by an interrupted run would refuse the new one: stopped.
    log="$prefix.log"
    "$wine_server" -k </dev/null >/dev/null 2>&1 || true
    if ! { "$wine_server" -p600 && "$wine_program" wineboot.exe; } </dev/null >"$log" 2>&1; then
      cat "$log"
      echo "FAIL: the $arch Wine prefix cannot be started"
      exit 1
    fi
    echo "wineserver up for $prefix after $((SECONDS - started)) s"
    ;;
  stop)
    [ -x "$wine_server" ] && [ -d "$prefix" ] || exit 0
    "$wine_server" -k 2>/dev/null || true
    echo "wineserver for $prefix stopped"
    ;;
  *) echo "usage: wine_server.sh start|stop win32|win64 PREFIX" >&2; exit 2 ;;
esac
