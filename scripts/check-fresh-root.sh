#!/usr/bin/env bash
# Does a fresh clone work on a fresh Debian 12 machine? Builds a minimal
# bookworm root with mmdebstrap (from this machine's own apt sources), puts a
# clean clone of the current commit into it (committed files only, no
# folder beside it), and in a chroot, as root:
#   1. bash scripts/run.sh                          (the README's first command)
#   2. bash scripts/install-deps.sh test            (the second one's install step)
#   3. bash scripts/build.sh -DTARVELO_BUILD_BENCH=ON   (and its build)
#   4. ctest -L '^(e2e|fresh_root)$': the reference replays (label e2e), and
#      (label fresh_root) a Wine, an FMU and an IEEE/CIGRE case and the Python
#      package's replays and installation; a case that skips is a failure here.
#      The compliance report's check (report.check_run) is left out: its
#      headless Chromium does not start in this chroot (chromedriver is never
#      reached); it runs in the main suite.
# With --full, step 2 to 4 are the README's second command as written
# (bash scripts/test.sh). Needs root, mmdebstrap and network access to the
# archive. Every step is bounded in time; the mounts live in a mount
# namespace of their own and are unmounted on every exit, processes left in
# the root are ended, binfmt_misc entries the run added are removed, and the
# root is deleted.
#   TARVELO_FRESH_ROOT_WORK   parent folder of the root (default /var/tmp; ~8 GB)
#   TARVELO_FRESH_ROOT_CACHE  where the base image is kept, one per day
#                             (default /var/cache/tarvelo-fresh-root)
#   TARVELO_FRESH_ROOT_STEP_TIMEOUT  seconds per step (default 1800)
#   TARVELO_BUILD_JOBS        passed into the root
#   TARVELO_FRESH_ROOT_KEEP=1 keeps the root for a look (mounts still go)
#   TARVELO_FRESH_ROOT_STEPS  other commands to run in the clone instead, one a
#                             line (to try the script itself)
# The whole file is read before anything runs (one block), so editing the
# script during a check cannot change the running one.
{
set -euo pipefail
trap 'echo "check-fresh-root.sh: failed at line $LINENO: $BASH_COMMAND (exit $?)" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
full=""
case "${1:-}" in
  "") ;;
  --full) full=yes ;;
  *) echo "check-fresh-root.sh: unknown option '$1' (--full or nothing)" >&2; exit 2 ;;
esac
step_timeout=${TARVELO_FRESH_ROOT_STEP_TIMEOUT:-1800}
cache=${TARVELO_FRESH_ROOT_CACHE:-/var/cache/tarvelo-fresh-root}
suite=bookworm

say() { echo "check-fresh-root.sh: $*"; }
die() { echo "check-fresh-root.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (chroot, mounts); run it as root or with sudo"
for tool in mmdebstrap unshare chroot git timeout; do
  command -v "$tool" >/dev/null || die "$tool is missing (bash scripts/install-deps.sh test installs it)"
done
commit=$(git -C "$repo" rev-parse HEAD)
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  say "note: uncommitted changes are not part of the check (it takes commit ${commit:0:12})"

work=$(mktemp -d "${TARVELO_FRESH_ROOT_WORK:-/var/tmp}/tarvelo-fresh-root-XXXXXX")
root=$work/root
binfmt=/proc/sys/fs/binfmt_misc
binfmt_before=""
if [ -d "$binfmt" ]; then binfmt_before=$(cd "$binfmt" && echo *); fi

# Ends the processes still running inside the root (by their ids), removes
# the binfmt_misc entries the run registered, deletes the root.
# shellcheck disable=SC2317  # shellcheck 0.9 takes a function run only by a trap for unreachable
cleanup() {
  local status=$? pid pids entry
  trap - ERR
  for signal in TERM KILL; do
    pids=()
    for pid in /proc/[0-9]*; do
      [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && pids+=("${pid#/proc/}")
    done
    [ ${#pids[@]} -eq 0 ] && break
    say "ending ${#pids[@]} process(es) left in the root ($signal): ${pids[*]}"
    kill -s "$signal" "${pids[@]}" 2>/dev/null || true
    sleep 2
  done
  for entry in "$binfmt"/*; do
    entry=$(basename "$entry")
    case " $binfmt_before register status " in *" $entry "*) continue ;; esac
    [ -f "$binfmt/$entry" ] || continue
    if echo -1 > "$binfmt/$entry" 2>/dev/null; then say "removed the binfmt_misc entry $entry the run registered"; fi
  done
  if [ -n "${TARVELO_FRESH_ROOT_KEEP:-}" ]; then
    say "kept $root"
  else
    # The mounts were made in a mount namespace of its own, gone with it:
    # nothing below the root is mounted here, and -one-file-system guards that.
    rm -rf --one-file-system "$work" || say "WARNING: could not remove all of $work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$(date +%s)
# The base image: the machine's own apt sources (not the backports file this
# project's install script writes: a fresh machine has none), cached per day.
mkdir -p "$cache"
image=$cache/$suite-minbase-$(date -u +%Y%m%d).tar
if [ ! -f "$image" ]; then
  sources=()
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && [ "$(basename "$file")" != tarvelo-backports.sources ] && sources+=("$file")
  done
  [ ${#sources[@]} -gt 0 ] || die "found no apt source on this machine to build the root from"
  say "building the $suite base image from ${sources[*]}"
  rm -rf --one-file-system "$image.part"
  timeout "$step_timeout" mmdebstrap --quiet --variant=minbase --format=tar --include=ca-certificates "$suite" \
    "$image.part" "${sources[@]}" || { rm -f "$image.part"; die "mmdebstrap failed (network, apt sources?); nothing was kept"; }
  mv "$image.part" "$image"
  find "$cache" -maxdepth 1 -name "$suite-minbase-*.tar*" ! -name "$(basename "$image")" -delete
fi
say "base image $image ($(( $(date +%s) - started )) s)"
mkdir "$root"
tar -C "$root" -xpf "$image"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# A clean clone of this commit, alone in its parent folder.
git clone --quiet --no-checkout --no-hardlinks "$repo" "$root/root/tarvelo"
git -C "$root/root/tarvelo" checkout --quiet --detach "$commit"
git -C "$root/root/tarvelo" remote remove origin

if [ -n "${TARVELO_FRESH_ROOT_STEPS:-}" ]; then
  mapfile -t steps <<< "$TARVELO_FRESH_ROOT_STEPS"
elif [ -n "$full" ]; then
  steps=("bash scripts/run.sh" "bash scripts/test.sh")
else
  steps=("bash scripts/run.sh" "bash scripts/install-deps.sh test" "bash scripts/build.sh -DTARVELO_BUILD_BENCH=ON"
         "set -o pipefail; cd build && ctest -L '^(e2e|fresh_root)\$' -E '^report\\.check_run\$' --output-on-failure --timeout 600 -j ${TARVELO_BUILD_JOBS:-$(nproc)} 2>&1 | tee /root/ctest.log && ! grep -q 'did not run' /root/ctest.log")
fi

# In a private mount namespace: /proc, /sys and /dev bound into the root,
# unmounted again when the steps end, whichever way they end.
# shellcheck disable=SC2016  # expanded by the inner shell
inner='
set -euo pipefail
root=$1 step_timeout=$2 jobs=$3
shift 3
unmount() { umount -R "$root/dev" "$root/sys" "$root/proc" 2>/dev/null || umount -R -l "$root/dev" "$root/sys" "$root/proc" 2>/dev/null || true; }
trap unmount EXIT
for fs in proc sys dev; do mount --rbind "/$fs" "$root/$fs"; mount --make-rslave "$root/$fs"; done
for step in "$@"; do
  t0=$(date +%s)
  echo "check-fresh-root.sh: == $step"
  status=0
  timeout --kill-after=30 "$step_timeout" chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${jobs:+TARVELO_BUILD_JOBS=$jobs} \
    /bin/bash -c "cd /root/tarvelo && $step" || status=$?
  echo "check-fresh-root.sh: == $step: exit $status in $(( $(date +%s) - t0 )) s"
  [ $status -eq 0 ] || exit $status
done
'
status=0
unshare --mount --propagation private bash -c "$inner" inner "$root" "$step_timeout" "${TARVELO_BUILD_JOBS:-}" \
  "${steps[@]}" || status=$?
if [ $status -eq 0 ]; then
  say "fresh root: every step passed in $(( $(date +%s) - started )) s"
else
  echo "check-fresh-root.sh: fresh root: a step failed (exit $status) after $(( $(date +%s) - started )) s; see its output above" >&2
fi
exit $status
}
