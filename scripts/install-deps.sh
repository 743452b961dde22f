#!/usr/bin/env bash
# Installs the Debian packages a profile needs, only those still missing.
#   install-deps.sh run    build and run the tools
#   install-deps.sh test   everything the full test suite uses, and what runs the
#                          32-bit Windows DLL under 32-bit Wine: the i386
#                          architecture, wine32:i386, qemu-user 10 from the
#                          release's backports suite and a binfmt_misc entry
#                          that hands 32-bit x86 programs to its static qemu-i386
# Safe to run again: it changes only what is missing and says what it changed.
# When another package manager holds the dpkg or apt lock it waits for it, up
# to TARVELO_APT_LOCK_TIMEOUT seconds (default 600).
# Its tests (scripts/tests/) point it elsewhere than the machine's own files:
#   TARVELO_OS_RELEASE  (/etc/os-release)      TARVELO_APT_DIR (/etc/apt)
#   TARVELO_BINFMT_DIR  (/proc/sys/fs/binfmt_misc)
#   TARVELO_WINE32_LOADER (/usr/lib/wine/wine) TARVELO_APT_RETRY_SECONDS (5)
set -Eeuo pipefail
# Any failure names its line, once (not again from each enclosing subshell).
on_error() {
  local where=""
  [ "${#FUNCNAME[@]}" -le 2 ] || where=" in ${FUNCNAME[1]} (called at line ${BASH_LINENO[1]})"
  [ "$BASH_SUBSHELL" -gt 0 ] || echo "install-deps.sh: failed at line $2$where: $3 (exit $1)" >&2
}
trap 'on_error $? $LINENO "$BASH_COMMAND"' ERR
profile=${1:-run}
lock_timeout=${TARVELO_APT_LOCK_TIMEOUT:-600}
retry_seconds=${TARVELO_APT_RETRY_SECONDS:-5}
os_release=${TARVELO_OS_RELEASE:-/etc/os-release}
apt_dir=${TARVELO_APT_DIR:-/etc/apt}

run_packages=(g++ cmake ninja-build libgtest-dev libmpfr-dev xz-utils libtomlplusplus-dev zlib1g-dev
              python3 python3-matplotlib python3-numpy pybind11-dev python3-dev python3-pandas
              python3-venv)
test_packages=("${run_packages[@]}" libbenchmark-dev valgrind clang libclang-rt-14-dev
               g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 wine32:i386 qemu-user
               gcc-multilib g++-multilib clang-format clang-tidy
               chromium chromium-driver python3-selenium poppler-utils python3-pytest
               python3-distributed shellcheck mmdebstrap git ngspice)
# Bookworm's qemu-user 7.2 cannot run 32-bit Wine (Wine cannot map its shared
# user data under it); 10 from backports can, with its static qemu-i386.
qemu_minimum_version=1:10

case "$profile" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "install-deps.sh: unknown profile '$profile' (run or test)" >&2; exit 2 ;;
esac

say() { echo "install-deps.sh: $*"; }
warn() { echo "install-deps.sh: WARNING: $*" >&2; }

as_root=()
need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null || { echo "install-deps.sh: need root (or sudo) to $1" >&2; exit 1; }
  as_root=(sudo)
}

# Prints the installed version, or nothing for a package that is not installed
# (dpkg-query fails for those; that is an answer, not an error).
installed_version() {
  { dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null || true; } |
    sed -n 's/^install ok installed //p'
}

# shellcheck source=/dev/null
codename=$(. "$os_release" && echo "${VERSION_CODENAME:-}")
backports="$codename-backports"
backports_source=$apt_dir/sources.list.d/tarvelo-backports.sources
backports_pin=$apt_dir/preferences.d/tarvelo-backports

# apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout); `apt-get
# update` does not wait for the lists lock, so it is retried until the timeout.
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@"
}
apt_update() {
  local deadline=$((SECONDS + lock_timeout)) log announced=""
  log=$(mktemp)
  until apt_get update -qq 2>"$log"; do
    if ! grep -q "Could not get lock" "$log" || [ $SECONDS -ge $deadline ]; then
      cat "$log" >&2
      if grep -q "Could not get lock" "$log"; then
        echo "install-deps.sh: gave up waiting for the apt lists lock after ${lock_timeout} s" >&2
      else
        echo "install-deps.sh: apt-get update failed (its messages above); nothing was installed" >&2
      fi
      rm -f "$log"
      exit 1
    fi
    [ -n "$announced" ] || say "waiting up to ${lock_timeout} s for another package manager: $(grep -m1 'Could not get lock' "$log")"
    announced=yes
    sleep "$retry_seconds"
  done
  cat "$log" >&2
  rm -f "$log"
}

# The enabled deb entry of the release's own suite, as a deb822 paragraph:
# its URIs and Signed-By, suite `<release>-backports`, component main. Read
# from the machine's sources (deb822 or one-line), so no archive address is
# written here.
derive_backports_source() {
  local file text
  for file in "$apt_dir"/sources.list.d/*.sources; do
    if [ ! -f "$file" ] || [ "$file" = "$backports_source" ]; then continue; fi
    text=$(awk -v suite="$codename" -v wanted="$backports" -v from="$file" '
      BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""; signed = ""; enabled = "yes"; key = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (line ~ /^[ \t]/) { if (key == "signed-by") signed = signed "\n" line; continue }
          key = tolower(substr(line, 1, index(line, ":") - 1))
          value = substr(line, index(line, ":") + 1); sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
          if (key == "types") types = value
          else if (key == "uris") uris = value
          else if (key == "suites") suites = value
          else if (key == "signed-by") signed = value
          else if (key == "enabled") enabled = tolower(value)
        }
        if (enabled == "no" || (" " types " ") !~ / deb / || (" " suites " ") !~ (" " suite " ")) next
        print "# Written by Tarvelo'"'"'s scripts/install-deps.sh from " from ": the same"
        print "# archive and keyring, suite " wanted ". The pin in"
        print "# /etc/apt/preferences.d/tarvelo-backports lets only qemu-user come from it."
        print "Types: deb"; print "URIs: " uris; print "Suites: " wanted; print "Components: main"
        if (signed != "") print "Signed-By: " signed
        exit
      }' "$file")
    [ -z "$text" ] || { echo "$text"; return; }
  done
  for file in "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    text=$(awk -v suite="$codename" -v wanted="$backports" -v from="$file" '
      $1 != "deb" { next }
      {
        options = ""; k = 2
        if ($2 ~ /^\[/) { while ($k !~ /\]$/) { options = options " " $k; k++ } options = options " " $k; k++ }
        if ($(k + 1) != suite) next
        signed = ""
        if (match(options, /signed-by=[^] ]+/)) signed = substr(options, RSTART + 10, RLENGTH - 10)
        print "# Written by Tarvelo'"'"'s scripts/install-deps.sh from " from ": the same"
        print "# archive and keyring, suite " wanted ". The pin in"
        print "# /etc/apt/preferences.d/tarvelo-backports lets only qemu-user come from it."
        print "Types: deb"; print "URIs: " $k; print "Suites: " wanted; print "Components: main"
        if (signed != "") print "Signed-By: " signed
        exit
      }' "$file")
    [ -z "$text" ] || { echo "$text"; return; }
  done
}

# Another source of the machine already naming the backports suite?
other_backports_source() {
  grep -lsE "^[^#]*[[:space:]]$backports([[:space:]]|\$)" "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list \
    "$apt_dir"/sources.list.d/*.sources 2>/dev/null | grep -v "^$backports_source\$" | head -1 || true
}

pin_text() {
  echo "# Written by Tarvelo's scripts/install-deps.sh: qemu-user 10 from $backports"
  echo "# runs 32-bit Wine, $codename's qemu-user does not."
  echo "Package: qemu-user qemu-user-static"
  echo "Pin: release n=$backports"
  echo "Pin-Priority: 500"
  if [ "$1" = only-qemu ]; then
    echo
    echo "# Nothing else comes from this suite."
    echo "Package: *"
    echo "Pin: release n=$backports"
    echo "Pin-Priority: -1"
  fi
}

# Writes a file (as root) only when its content differs; says so.
write_if_changed() {
  local path="$1" text="$2"
  if [ -f "$path" ] && [ "$(cat "$path")" = "$text" ]; then return 1; fi
  printf '%s\n' "$text" | "${as_root[@]}" tee "$path" >/dev/null
  say "wrote $path"
}

lists_changed="" qemu_wanted=""
if [ "$profile" = test ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_root "add the i386 architecture"
    "${as_root[@]}" dpkg --add-architecture i386
    say "added the i386 architecture (for wine32:i386)"
    lists_changed=yes
  fi
  qemu_version=$(installed_version qemu-user)
  if [ -z "$qemu_version" ] || dpkg --compare-versions "$qemu_version" lt "$qemu_minimum_version"; then
    qemu_wanted=yes
    candidate=$(apt-cache policy qemu-user 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [ -z "$candidate" ] || [ "$candidate" = "(none)" ] ||
       dpkg --compare-versions "$candidate" lt "$qemu_minimum_version"; then
      [ -n "$codename" ] || { echo "install-deps.sh: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }
      need_root "add the $backports suite"
      existing=$(other_backports_source)
      if [ -n "$existing" ]; then
        say "using the $backports suite already listed in $existing"
        write_if_changed "$backports_pin" "$(pin_text qemu-raised)" && lists_changed=yes
      else
        source_text=$(derive_backports_source)
        [ -n "$source_text" ] || { echo "install-deps.sh: found no enabled 'deb' source for suite $codename to derive $backports from" >&2; exit 1; }
        write_if_changed "$backports_source" "$source_text" && lists_changed=yes
        write_if_changed "$backports_pin" "$(pin_text only-qemu)" && lists_changed=yes
      fi
    fi
  fi
fi

missing=()
for package in "${wanted[@]}"; do
  if [ "$package" = qemu-user ]; then
    [ -z "$qemu_wanted" ] || missing+=("$package")
  elif [ -z "$(installed_version "$package")" ]; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ] || [ -n "$lists_changed" ]; then
  need_root "install packages"
  apt_update
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]} (waiting up to ${lock_timeout} s should another package manager hold the dpkg lock)"
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ -n "$qemu_wanted" ]; then
  qemu_version=$(installed_version qemu-user)
  if dpkg --compare-versions "${qemu_version:-0}" lt "$qemu_minimum_version"; then
    warn "qemu-user ${qemu_version:-(none)} is older than 10: where the kernel cannot run 32-bit programs, 32-bit Wine will not start under it"
  else
    say "qemu-user $qemu_version"
  fi
fi

[ "$profile" = test ] || exit 0

# 32-bit x86 programs (the 32-bit Wine loader) must run. A kernel built with
# IA32 emulation runs them itself; elsewhere a binfmt_misc entry hands them to
# the static qemu-i386. The F flag opens the emulator now, so the entry works
# in every mount namespace. The entry is machine-wide and lasts until reboot;
# an entry that already handles these programs is left alone.
binfmt=${TARVELO_BINFMT_DIR:-/proc/sys/fs/binfmt_misc}
i386_magic='7f454c4601010100000000000000000002000300'
wine32_loader=${TARVELO_WINE32_LOADER:-/usr/lib/wine/wine}
skip_note="the 32-bit Wine tests (ctest -R win.wine32) will be skipped"
can_register() { [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; }
setup_i386_programs() {
  local entry interpreter
  for entry in "$binfmt"/*; do
    case "$(basename "$entry")" in register | status) continue ;; esac
    [ -f "$entry" ] || continue
    if grep -qx "magic $i386_magic" "$entry" && grep -qx enabled "$entry"; then
      interpreter=$(sed -n 's/^interpreter //p' "$entry")
      say "32-bit x86 programs go to $interpreter (binfmt_misc entry $(basename "$entry")), left alone"
      return 0
    fi
  done
  if [ -x "$wine32_loader" ] && "$wine32_loader" --version >/dev/null 2>&1; then
    say "this kernel runs 32-bit x86 programs itself: no binfmt_misc entry needed"
    return 0
  fi
  can_register || { warn "this kernel cannot run 32-bit x86 programs and registering an emulator with binfmt_misc needs root: $skip_note"; return 0; }
  if [ ! -e "$binfmt/register" ]; then
    need_root "mount binfmt_misc"
    if ! "${as_root[@]}" mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
      warn "this kernel cannot run 32-bit x86 programs and binfmt_misc cannot be mounted on $binfmt: $skip_note"
      return 0
    fi
    say "mounted binfmt_misc on $binfmt"
  fi
  interpreter=$(command -v qemu-i386-static || command -v qemu-i386 || true)
  if [ -z "$interpreter" ] || readelf -l "$interpreter" 2>/dev/null | grep -q "program interpreter"; then
    warn "this kernel cannot run 32-bit x86 programs and no static qemu-i386 is installed: $skip_note"
    return 0
  fi
  need_root "register qemu-i386 with binfmt_misc"
  if ! printf '%s' ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$interpreter:F" |
       "${as_root[@]}" tee "$binfmt/register" >/dev/null 2>&1; then
    warn "binfmt_misc refused the qemu-i386 entry: $skip_note"
    return 0
  fi
  say "binfmt_misc: registered qemu-i386 -> $interpreter (flag F) for 32-bit x86 programs, until reboot"
}
setup_i386_programs
