#!/usr/bin/env bash
# Makes `import tarvelo` work in Debian's /usr/bin/python3 for a build of this
# project: one .pth file, naming BUILD/python, in the interpreter's site
# folder (/usr/local/lib/python3.11/dist-packages). The package then follows
# the build as it is rebuilt. Nothing is written if the file already says so.
#   python/install-pth.sh [BUILD]      (default: build/ at the project root)
# TARVELO_PYTHON names another interpreter (a virtual environment's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
python=${TARVELO_PYTHON:-/usr/bin/python3}
[ -d "$build/python/tarvelo" ] || { echo "install-pth.sh: no package in $build/python (build first)" >&2; exit 1; }
site=$("$python" -c 'import site; print(site.getsitepackages()[0])')
file="$site/tarvelo.pth"
line="$build/python"
if [ -f "$file" ] && [ "$(cat "$file")" = "$line" ]; then
  exit 0
fi
as_root=()
if [ ! -w "$site" ] && [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
"${as_root[@]}" mkdir -p "$site"
echo "$line" | "${as_root[@]}" tee "$file" >/dev/null
echo "import tarvelo: $file -> $line"
