#!/usr/bin/env bash
# Test fixture: one wineserver for every 32-bit Wine case of a test run, so a
# case starts its program in well under a second instead of starting Wine.
#   wine32_server.sh start PREFIX   creates the win32 prefix if needed (about
#                                   20 s the first time) and starts the server
#   wine32_server.sh stop PREFIX    stops it
# Exits 77 (reported as skipped) with the reason when 32-bit Wine cannot run.
set -euo pipefail
. "$(dirname "$0")/wine32.sh"
action="$1" prefix="$2"
wine32_environment "$prefix"

case "$action" in
  start)
    reason=$(wine32_unavailable)
    if [ -n "$reason" ]; then
      echo "SKIPPED: 32-bit Wine cases: $reason"
      exit 77
    fi
    started=$SECONDS
    [ -f "$prefix/system.reg" ] || echo "creating the win32 prefix $prefix"
    # The server needs the folder; Wine fills an empty one with a new prefix.
    mkdir -p "$prefix"
    # Persistent, but bounded: the server leaves by itself 10 minutes after its
    # last program should the stop never come.
    # The server and the programs wineboot leaves running (services.exe and
    # others) write to a log: holding the test's output open, they would keep
    # CTest waiting for it.
    log="$prefix.log"
    if ! { "$wine32_server" -p600 && "$wine32" wineboot.exe; } </dev/null >"$log" 2>&1; then
      cat "$log"
      echo "FAIL: the 32-bit Wine prefix cannot be started"
      exit 1
    fi
    echo "wineserver up for $prefix after $((SECONDS - started)) s"
    ;;
  stop)
    [ -x "$wine32_server" ] && [ -d "$prefix" ] || exit 0
    "$wine32_server" -k 2>/dev/null || true
    echo "wineserver for $prefix stopped"
    ;;
  *) echo "usage: wine32_server.sh start|stop PREFIX" >&2; exit 2 ;;
esac
