#!/usr/bin/env bash
# Fails on shell scripts that shellcheck finds fault with (.shellcheckrc
# holds its settings). With arguments, checks those files; with none, every
# tracked *.sh file and every tracked file whose first line names a shell.
# Exits 77 (skipped) where shellcheck is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v shellcheck >/dev/null; then
  echo "check-shell: shellcheck not found (apt-get install shellcheck); skipped" >&2
  exit 77
fi
cd "$root"
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  files=()
  while IFS= read -r -d '' file; do
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*\b(ba)?sh\b'; then files+=("$file"); fi
  done < <(git ls-files -z)
fi
if ! shellcheck --external-sources "${files[@]}"; then
  echo "check-shell: shellcheck found the faults above in ${#files[@]} checked script(s)" >&2
  exit 1
fi
echo "check-shell: ${#files[@]} script(s) clean"
