#!/usr/bin/env bash
# Makes `import tarvelo` work for this clone only: a virtual environment of
# Debian's /usr/bin/python3 (with the system's numpy, pandas and matplotlib
# visible) in VENV, and in its own site folder one tarvelo.pth naming
# BUILD/python, the way an editable install does it. No network, no package
# registry, nothing written outside the clone: another clone, or another
# user, keeps its own `import tarvelo`.
#   python/install-venv.sh [BUILD [VENV]]   (defaults: build/ and .venv/ at the project root)
# Then: .venv/bin/python -c "import tarvelo"
# A tarvelo.pth that an older version of this script wrote into the system's
# site folder is removed when it names this clone (it would re-point every
# user's `import tarvelo` to it); one naming another clone is left, with a note.
#   TARVELO_PYTHON       the interpreter the venv is made from (default /usr/bin/python3)
#   TARVELO_SYSTEM_SITE  that interpreter's system site folder (found by asking it)
set -euo pipefail
trap 'echo "install-venv.sh: failed at line $LINENO: $BASH_COMMAND (exit $?)" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
[ -d "${1:-$root/build}/python/tarvelo" ] ||
  { echo "install-venv.sh: no package in ${1:-$root/build}/python (build first: bash scripts/build.sh)" >&2; exit 1; }
build=$(cd "${1:-$root/build}" && pwd)
venv=${2:-$root/.venv}
python=${TARVELO_PYTHON:-/usr/bin/python3}

if [ ! -x "$venv/bin/python" ]; then
  existed=""
  if [ -e "$venv" ]; then existed=yes; fi
  if ! "$python" -m venv --system-site-packages --without-pip "$venv"; then
    [ -n "$existed" ] || rm -rf "$venv"
    echo "install-venv.sh: $python could not make the virtual environment $venv (apt-get install python3-venv); nothing else was changed" >&2
    exit 1
  fi
  echo "install-venv.sh: made the virtual environment $venv"
fi
site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
line="$build/python"
if [ ! -f "$site/tarvelo.pth" ] || [ "$(cat "$site/tarvelo.pth")" != "$line" ]; then
  printf '%s\n' "$line" > "$site/tarvelo.pth"
  echo "install-venv.sh: $venv/bin/python imports tarvelo from $line"
fi

# The system-wide file of the earlier .pth installation, if it names this clone.
system_site=${TARVELO_SYSTEM_SITE:-$("$python" -c 'import site; print(site.getsitepackages()[0])')}
stale="$system_site/tarvelo.pth"
if [ -f "$stale" ]; then
  named=$(head -n 1 "$stale")
  case "$named/" in
    "$root"/*)
      if rm -f "$stale" 2>/dev/null && [ ! -e "$stale" ]; then
        echo "install-venv.sh: removed $stale (it pointed every user's import tarvelo at $named)"
      else
        echo "install-venv.sh: WARNING: $stale points every user's import tarvelo at this clone ($named); remove it as root: sudo rm $stale" >&2
      fi ;;
    *) echo "install-venv.sh: note: $stale (not this clone's) points $python's import tarvelo at $named; left alone" >&2 ;;
  esac
fi
